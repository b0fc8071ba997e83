/*
 * Reads the host's test settings from the command line and environment when built with
 * KORVO_SERVICE_PROFILE_TEST; other builds return default settings.
 */
#include "shell/test_profile.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "bootstrap/service_identity.h"

namespace korvo::shell {

#if KORVO_SERVICE_PROFILE_TEST

namespace {

// An unset variable reads as empty, so it compares unequal to "1" and leaves its setting off.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

platform::HostTestSettings test_profile_settings(int argc, char** argv) {
  platform::HostTestSettings settings;
  for (int i = 1; i < argc; ++i) {
    // argv[0] is skipped; "--automation" anywhere after it turns automation on.
    if (std::string_view(argv[i]) == "--automation") settings.automation = true;
  }
  settings.proxy_url = variable("KORVO_TEST_WEB_PROXY");
  settings.console_to_stdout = variable("KORVO_TEST_PAGE_CONSOLE") == "1";
  settings.signal_ends_web_process = variable("KORVO_TEST_WEB_PROCESS_SIGNAL") == "1";
  const std::string cert_path = variable("KORVO_TEST_TLS_CERT");
  if (!cert_path.empty()) {
    const std::string pem = read_file(cert_path);
    std::istringstream hosts(variable("KORVO_TEST_TLS_HOSTS"));
    // Each host in the comma list gets the same PEM text; empty entries are skipped, so "a,,b"
    // gives two entries.
    for (std::string host; std::getline(hosts, host, ',');) {
      if (!host.empty()) settings.trusted.push_back({host, pem});
    }
  }
  return settings;
}

#else

platform::HostTestSettings test_profile_settings(int, char**) { return {}; }

#endif

}  // namespace korvo::shell
