// The updater: obtained for each update command from the updater settings and the running
// program, it checks the update endpoints for a release newer than the running version.
//
// Its requests (the check here, the package download in update_install.h) go over HTTPS with TLS
// 1.2 or 1.3 and HTTP/1.1, certificates verified against the system's trust store, the system's
// proxy settings, up to 10 redirects, "User-Agent: korvo-updater/{version}". A request has no
// overall time limit, since a package may be large and the line slow; a connection that cannot be
// made within the connect limit, or an exchange that stays below 1 byte/s for a minute, fails with
// the client's usual texts.
//
// The check tries the endpoints in order: a request that fails is remembered and the next endpoint
// tried; a status outside 2xx tries the next one; 204 means no update at once; a body that cannot
// be read or is not JSON ends the check; a description that is refused is remembered and the next
// endpoint tried; the first one read stops the search. Then only a strictly newer release is an
// update, and its package is taken from the first platform key with an entry, or from the top
// level when the description has no platforms.
//
// An Updater is a plain value; check() blocks its thread for the exchange. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/semantic_version.h"
#include "net/http_client.h"
#include "platform/installer_launcher.h"

namespace korvo::updater {

// Names the updater and its own version, not the program.
inline constexpr std::string_view kUpdaterUserAgent = "korvo-updater/1.0.0";

struct UpdaterSettings {
  std::vector<std::string> endpoints;      // release description addresses, tried in order
  std::string pubkey;                      // Base64 text of the signer's minisign public-key file
  std::string current_version;             // the running version, "0.1.2"
  std::vector<std::string> platform_keys;  // best first (platform_keys.h)

  // Roots in PEM to trust in place of the system's store: for tests against a loopback server.
  std::optional<std::string> root_pem;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  net::LowSpeedLimit low_speed{1, std::chrono::seconds(60)};
  // The largest release description and the largest package that are read.
  std::size_t max_description_bytes = 1 << 20;
  std::uint64_t max_package_bytes = std::uint64_t{1} << 30;
  // Where the private download folders go; empty means the system's temporary folder.
  std::filesystem::path temp_parent;
};

// A newer release, as the check found it.
struct Update {
  std::string version;  // normalized
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;  // Base64 text of a minisign signature file
  std::string current_version;
};

class Updater {
 public:
  // Fails with "Updater does not have any endpoints set.", an endpoint that is not https, a
  // running version that is no version, the system's error text when the running program's path
  // is unknown, or "Failed to determine updater package extract path." when it has no folder.
  static Result<Updater, std::string> create(UpdaterSettings settings,
                                             const platform::RunningProgram& program);

  // No update, an update, or the check's error text.
  Result<std::optional<Update>, std::string> check() const;

  // A client with the updater's settings, or "builder error".
  Result<net::HttpClient, std::string> http_client() const;

  const UpdaterSettings& settings() const { return settings_; }
  // The running program's own arguments, for the installer to start it again with.
  const std::vector<std::string>& program_arguments() const { return program_arguments_; }

 private:
  Updater(UpdaterSettings settings, config::SemanticVersion current,
          std::vector<std::string> arguments)
      : settings_(std::move(settings)),
        current_(std::move(current)),
        program_arguments_(std::move(arguments)) {}

  UpdaterSettings settings_;
  config::SemanticVersion current_;
  std::vector<std::string> program_arguments_;
};

// An HTTP failure as the updater reports it: the client's text, with a body that could not be
// read shown as "error decoding response body for url ({url})".
std::string updater_http_error_text(const net::HttpError& error, std::string_view url);

}  // namespace korvo::updater
