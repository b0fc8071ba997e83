#include "app/invocation.h"

#include <utility>

namespace korvo::app {

// The resolver takes the member command_, not the moved-from parameter; declaration order sets
// command_ before resolver_.
Invocation::Invocation(std::string command, json::JsonValue args, CallerPage page,
                       Responder responder)
    : command_(std::move(command)),
      args_(std::move(args)),
      page_(std::move(page)),
      resolver_(command_, std::move(responder)) {}

}  // namespace korvo::app
