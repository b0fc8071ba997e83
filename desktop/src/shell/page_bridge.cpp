/*
 * Parses a page's call text into a command name and arguments, asks the bridge's grant rule
 * whether the calling frame may run it, then builds an invocation and dispatches it to the chosen
 * table, whose dispatch sends the answer through the page's reply. Parse and grant refusals skip
 * dispatch and are sent straight back as a false reply carrying the refusal text as a JSON string.
 * page_hears_events puts the same grant question for the listen command name.
 */
#include "shell/page_bridge.h"

#include <fmt/format.h>

#include <utility>

#include "app/dispatcher.h"
#include "app/invocation.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace korvo::shell {
namespace {

struct ParsedCall {
  std::string name;
  json::JsonValue args;
};

Result<ParsedCall, std::string> parse_call(std::string_view text) {
  // The size check comes before parsing, so an oversized text is never parsed at all.
  if (text.size() > kMaxCallBytes) {
    return make_unexpected(fmt::format("invalid invoke call: {} bytes is over the limit of {}",
                                       text.size(), kMaxCallBytes));
  }
  auto parsed = json::parse_json_value(text);
  if (!parsed) return make_unexpected("invalid invoke call: " + parsed.error().text());
  const json::JsonValue* name = parsed->find("name");
  if (name == nullptr || !name->is_string()) {
    return make_unexpected(std::string("invalid invoke call: the command name is missing"));
  }
  // Empty and over-long names are refused here, so the grant rule only ever sees names of 1 to
  // kMaxCommandNameBytes bytes.
  if (name->as_string().empty() || name->as_string().size() > kMaxCommandNameBytes) {
    return make_unexpected(
        fmt::format("invalid invoke call: a command name has 1 to {} bytes", kMaxCommandNameBytes));
  }
  const json::JsonValue* args = parsed->find("args");
  // A missing "args" key becomes JSON null; the command body then reports its own missing-argument
  // error.
  return ParsedCall{name->as_string(), args != nullptr ? *args : json::JsonValue::null()};
}

void refuse(platform::PageReply& reply, std::string_view text) {
  reply.send(false, json::json_string(text));
}

}  // namespace

bool page_hears_events(const PageBridge& bridge, std::string_view window_label,
                       std::string_view page_url) {
  // The local flag comes from the page address alone, computed the same way handle_page_call
  // computes it.
  const CallOrigin origin{window_label, page_url, bridge.is_local_page(page_url)};
  return bridge.grants(kListenCommand, origin).has_value();
}

void handle_page_call(const PageBridge& bridge, platform::PageCall call,
                      platform::PageReply reply) {
  auto parsed = parse_call(call.call_json);
  if (!parsed) return refuse(reply, parsed.error());

  // The origin uses the calling frame's address, not the top page's, so a foreign frame inside a
  // local page is judged as foreign.
  const CallOrigin origin{call.window_label, call.frame_url, bridge.is_local_page(call.frame_url)};
  auto route = bridge.grants(parsed->name, origin);
  if (!route) return refuse(reply, route.error());

  app::Invocation invocation(std::move(parsed->name), std::move(parsed->args),
                             app::CallerPage{std::move(call.window_label),
                                             std::move(call.frame_url), std::move(call.page)},
                             [reply = std::move(reply)](app::Answer answer) mutable {
                               reply.send(answer.ok, std::move(answer.json));
                             });
  // Only kOwnCommand selects own_commands; any other route dispatches to the built-in table.
  const auto table =
      *route == CallRoute::kOwnCommand ? bridge.own_commands : bridge.builtin_commands;
  app::dispatch(table, std::move(invocation), *bridge.context);
}

}  // namespace korvo::shell
