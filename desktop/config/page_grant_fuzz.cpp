// Page addresses are chosen by whoever controls a page. Neither the origin parser nor the grant
// decision may crash on one, and a built-in granted to a remote page must be granted for a host
// that is the chat host or under the base domain, in a canonical form that reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/capability.h"
#include "config/grants.h"
#include "config/page_origin.h"

namespace {

constexpr std::string_view kChatHost = "chat.korvo.chat";
constexpr std::string_view kSubdomainTail = ".korvo.chat";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvo::config;
  static const GrantTable grants =
      build_grant_table(main_capability(kChatHost, kSubdomainTail.substr(1)));
  const std::string_view url(reinterpret_cast<const char*>(data), size);

  const auto route = decide_command(grants, {"plugin:dialog|open", "main", url, false});
  const auto origin = parse_page_origin(url);
  if (route) {
    if (!origin || origin->scheme != "https" || !origin->default_port || origin->has_userinfo) {
      std::abort();
    }
    const std::string& host = origin->host;
    const bool ours = host == kChatHost ||
                      (host.size() > kSubdomainTail.size() && host.ends_with(kSubdomainTail));
    if (!ours) std::abort();
    const auto again = parse_page_origin("https://" + host + "/");
    if (!again || again->host != host) std::abort();
  }
  // Our own commands never run for a page that the host did not serve itself.
  if (decide_command(grants, {"korvo_keystore_get", "main", url, false})) std::abort();
  return 0;
}
