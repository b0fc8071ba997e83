/*
 * Returns the text of the file named by KORVO_TEST_BOOTSTRAP_ROOTS, but only when
 * KORVO_SERVICE_PROFILE_TEST is set at build time. An unset or empty variable, or any other build,
 * gives nothing.
 */
#include "bootstrap/test_profile_roots.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bootstrap/service_identity.h"

namespace korvo::bootstrap {

std::optional<std::string> test_profile_roots() {
#if KORVO_SERVICE_PROFILE_TEST
  const char* path = std::getenv("KORVO_TEST_BOOTSTRAP_ROOTS");
  if (path != nullptr && *path != '\0') {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // When the file cannot be opened, nothing is streamed and the empty text is returned.
    if (in) text << in.rdbuf();
    return text.str();
  }
#endif
  return std::nullopt;
}

}  // namespace korvo::bootstrap
