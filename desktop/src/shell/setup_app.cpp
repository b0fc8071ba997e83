#include "shell/setup_app.h"

namespace korvo::shell {

Result<void, std::string> setup_app(SetupServices&) {
  // The windows are the host's; nothing else is set up yet.
  return {};
}

}  // namespace korvo::shell
