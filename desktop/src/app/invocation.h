// Invocation: one call of a command by a page, handed to the dispatcher with ownership.
//
// It carries the command's name, its arguments (the JSON payload as the page sent it), the page
// that called, and the Resolver through which it is answered exactly once. Dropping an invocation
// that was never answered answers it with an error.
//
// Threads: an invocation may be moved to another thread (an asynchronous command's task) and
// answered there; it is used by one thread at a time, except for its resolver (see resolver.h).
#pragma once

#include <string>

#include "app/resolver.h"
#include "json/json_value.h"

namespace korvo::app {

// The page that invoked a command.
struct CallerPage {
  std::string window_label;  // e.g. "main"
  std::string url;           // the page's address when it invoked
  std::string page{};        // the calling document's name (platform/page_call.h); may be empty
};

class Invocation {
 public:
  Invocation(std::string command, json::JsonValue args, CallerPage page, Responder responder);
  Invocation(Invocation&&) noexcept = default;
  Invocation& operator=(Invocation&&) = delete;

  const std::string& command() const { return command_; }
  const json::JsonValue& args() const { return args_; }
  const CallerPage& page() const { return page_; }
  Resolver& resolver() { return resolver_; }

 private:
  std::string command_;
  json::JsonValue args_;
  CallerPage page_;
  Resolver resolver_;
};

}  // namespace korvo::app
