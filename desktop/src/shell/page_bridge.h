// The page bridge: where every call from a page is checked and routed. It is the program's
// security boundary.
//
// handle_page_call takes one call as the host delivered it (platform/page_call.h) and, in this
// order:
//   1. refuses a call text over 16 MiB, or one that is not {"name": text, "args": any} with a name
//      of 1 to 256 bytes, with "invalid invoke call: {why}";
//   2. asks the grant rule about the command name, the calling window's label and the calling
//      frame's address (local or not): a refusal is the answer ("Command {} not allowed by ACL"),
//      and nothing runs;
//   3. hands the invocation to the program's command table or to the built-in commands' table,
//      whose dispatch answers it (a name that neither knows answers "command {} not found").
// Every call gets exactly one answer, on whichever thread the command ends; a page that has gone
// away meanwhile is simply not answered.
//
// Hearing the host's events is a grant like a call: page_hears_events asks the grant rule about
// plugin:event|listen for the page at `page_url` in window `window_label`, as the host delivers
// each event.
//
// Threads: the UI thread. The bridge and what it points to must outlive every command it starts.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/command.h"
#include "app/command_call.h"
#include "base/result.h"
#include "platform/page_call.h"

namespace korvo::shell {

inline constexpr std::size_t kMaxCallBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxCommandNameBytes = 256;
inline constexpr std::string_view kListenCommand = "plugin:event|listen";

enum class CallRoute {
  kOwnCommand,  // the program's own commands
  kBuiltIn,     // the host's built-in commands
};

struct CallOrigin {
  std::string_view window_label;
  std::string_view frame_url;
  bool local_page = false;
};

// The grant rule: where a call goes, or the text that refuses it.
using GrantRule =
    std::function<Result<CallRoute, std::string>(std::string_view command, const CallOrigin&)>;

struct PageBridge {
  GrantRule grants;
  std::function<bool(std::string_view url)> is_local_page;
  std::span<const app::CommandSpec> own_commands;
  std::span<const app::CommandSpec> builtin_commands;
  const app::CommandContext* context = nullptr;
};

void handle_page_call(const PageBridge& bridge, platform::PageCall call, platform::PageReply reply);

bool page_hears_events(const PageBridge& bridge, std::string_view window_label,
                       std::string_view page_url);

}  // namespace korvo::shell
