// The decision on every command call, over the grants of the service on chat.korvo.chat.
#include "config/grants.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "config/capability.h"
#include "config/grant_table.h"

namespace korvo::config {
namespace {

// The three results a call can have: routed to the program's dispatcher, routed to a built-in, or
// the error text from decide_command.
enum class Outcome { kOwn, kBuiltIn, kRefused };

// One call and its expected result. The rows below cover each branch of decide_command and the URL
// matching behind entry_allows.
struct Case {
  // A readable label, also turned into the test name at the instantiation below. Labels must stay
  // distinct after non-alphanumeric characters become underscores.
  const char* what;
  const char* command;
  // Matched against the capability's window patterns. "other" matches neither main nor control.
  const char* window;
  // The page address. It is parsed into an origin only when local is false and the command has a
  // row in the table.
  const char* url;
  bool local;
  Outcome outcome;
};

// Local page addresses. With local true their text is never parsed, since granted() skips origin
// parsing for local pages.
constexpr const char* kStartPage = "korvo://app/index.html";
constexpr const char* kControlCenter = "korvo://app/control-center.html";
constexpr const char* kChat = "https://chat.korvo.chat/";

// Short aliases that keep each row of the table compact.
constexpr Outcome kOwn = Outcome::kOwn;
constexpr Outcome kBuiltIn = Outcome::kBuiltIn;
constexpr Outcome kRefused = Outcome::kRefused;

// Own commands on a local page run in any window, because decide_command returns before consulting
// the table. Built-ins need the window to match a row's patterns. Remote pages get built-ins only
// from https origins on the chat host or a subdomain of the base domain at the default port, and
// never get own commands, because the table holds no row for them. Commands outside the table,
// such as plugin:window|close and plugin:app|exit, and names that only begin with a granted one,
// are refused everywhere.
const Case kCases[] = {
    // The local pages: every command of ours and every granted built-in, in both windows.
    {"start page, own command", "korvo_fetch_bootstrap", "main", kStartPage, true, kOwn},
    {"start page, built-in", "plugin:dialog|open", "main", kStartPage, true, kBuiltIn},
    {"control center, own command", "korvo_install_update", "control", kControlCenter, true, kOwn},
    {"control center, updater", "plugin:updater|download_and_install", "control", kControlCenter,
     true, kBuiltIn},
    {"local page in another window, built-in", "plugin:dialog|open", "other", kStartPage, true,
     kRefused},
    {"local page in another window, own command", "korvo_desktop_info", "other", kStartPage, true,
     kOwn},
    {"local address not served as a local page", "korvo_desktop_info", "main", kStartPage, false,
     kRefused},

    // The chat origin: built-ins yes, our own commands never.
    {"chat, own command", "korvo_fetch_bootstrap", "main", kChat, false, kRefused},
    {"chat, keystore", "korvo_keystore_get", "main", "https://chat.korvo.chat/app?x=1#y", false,
     kRefused},
    {"chat, open dialog", "plugin:dialog|open", "main", kChat, false, kBuiltIn},
    {"chat, notification", "plugin:notification|notify", "main", kChat, false, kBuiltIn},
    {"chat, update check", "plugin:updater|check", "main", kChat, false, kBuiltIn},
    {"chat in control", "plugin:window|title", "control", kChat, false, kBuiltIn},
    {"chat in another window", "plugin:dialog|open", "other", kChat, false, kRefused},

    // Subdomains of the base domain at any depth, never the bare domain.
    {"subdomain, one level", "plugin:dialog|save", "main", "https://files.korvo.chat/x", false,
     kBuiltIn},
    {"subdomain, two levels", "plugin:dialog|save", "control", "https://a.b.korvo.chat/", false,
     kBuiltIn},
    {"subdomain, three levels", "plugin:dialog|save", "main", "https://a.b.c.korvo.chat/", false,
     kBuiltIn},
    {"subdomain, own command", "korvo_list_vault", "main", "https://files.korvo.chat/", false,
     kRefused},
    {"bare base domain, built-in", "plugin:dialog|open", "main", "https://korvo.chat/", false,
     kRefused},
    {"bare base domain, own command", "korvo_drive_open", "main", "https://korvo.chat/", false,
     kRefused},

    // Look-alikes.
    {"chat host under another domain", "plugin:dialog|open", "main",
     "https://chat.korvo.chat.evil.test/", false, kRefused},
    {"base domain under another domain", "plugin:dialog|open", "main", "https://korvo.chat.evil/",
     false, kRefused},
    {"base domain as a name's tail", "plugin:dialog|open", "main", "https://evilkorvo.chat/", false,
     kRefused},
    {"chat host as user information", "plugin:dialog|open", "main",
     "https://chat.korvo.chat@evil.test/", false, kRefused},
    {"user information on the chat host", "plugin:dialog|open", "main",
     "https://user:pw@chat.korvo.chat/", false, kRefused},
    {"backslash before the user information", "plugin:dialog|open", "main",
     "https://evil.test\\@chat.korvo.chat/", false, kRefused},
    {"trailing dot", "plugin:dialog|open", "main", "https://chat.korvo.chat./", false, kRefused},
    {"trailing dot on a subdomain", "plugin:dialog|open", "main", "https://a.korvo.chat./", false,
     kRefused},
    {"empty label", "plugin:dialog|open", "main", "https://a..korvo.chat/", false, kRefused},
    {"other port", "plugin:dialog|open", "main", "https://chat.korvo.chat:8443/", false, kRefused},
    {"plain http", "plugin:dialog|open", "main", "http://chat.korvo.chat/", false, kRefused},
    {"plain http, own command", "korvo_fetch_bootstrap", "main", "http://chat.korvo.chat/", false,
     kRefused},
    {"escaped dot joining another domain", "plugin:dialog|open", "main",
     "https://chat.korvo.chat%2Eevil.test/", false, kRefused},
    {"ideographic full stop joining another domain", "plugin:dialog|open", "main",
     "https://chat.korvo.chat\xE3\x80\x82"
     "evil/",
     false, kRefused},
    {"Cyrillic a in the base domain", "plugin:dialog|open", "main",
     "https://chat.korvo.ch\xD0\xB0t/", false, kRefused},
    {"no address", "plugin:dialog|open", "main", "", false, kRefused},
    {"backslash ending the host", "plugin:app|version", "main",
     "https://chat.korvo.chat\\.evil.test/?q=\\", false, kRefused},
    {"backslash after the scheme", "plugin:app|version", "main", "https:\\\\chat.korvo.chat/",
     false, kRefused},
    {"chat host in the query of another page", "plugin:app|version", "main",
     "https://evil.test?\\@chat.korvo.chat/", false, kRefused},
    {"chat host in the fragment of another page", "plugin:app|version", "main",
     "https://evil.test#\\@chat.korvo.chat/", false, kRefused},
    {"user information before a backslash in the fragment", "plugin:app|version", "main",
     "https://u@chat.korvo.chat/#\\", false, kRefused},

    // The same host written another way is the same host.
    {"upper case", "plugin:dialog|open", "main", "HTTPS://CHAT.KORVO.CHAT/", false, kBuiltIn},
    {"the default port written out", "plugin:dialog|open", "main", "https://chat.korvo.chat:443/",
     false, kBuiltIn},
    {"escaped dots", "plugin:dialog|open", "main", "https://chat%2Ekorvo%2Echat/", false, kBuiltIn},
    {"international subdomain", "plugin:dialog|open", "main",
     "https://b\xC3\xBC"
     "cher.korvo.chat/",
     false, kBuiltIn},
    {"international subdomain, ASCII form", "plugin:dialog|open", "main",
     "https://xn--bcher-kva.korvo.chat/", false, kBuiltIn},

    // Every path, query and fragment of a granted origin, as a web view keeps them.
    {"backslashes in the query", "plugin:app|version", "main",
     "https://chat.korvo.chat/page?q=C:\\Users\\x", false, kBuiltIn},
    {"backslash in the fragment", "plugin:app|version", "main",
     "https://chat.korvo.chat/#/search/a\\b", false, kBuiltIn},
    {"backslash in a subdomain's query", "plugin:dialog|save", "control",
     "https://files.korvo.chat/?path=a\\b", false, kBuiltIn},
    {"backslash in the query, own command", "korvo_desktop_info", "main",
     "https://chat.korvo.chat/page?q=C:\\Users\\x", false, kRefused},

    // Commands without a row are refused everywhere.
    {"message box, local", "plugin:dialog|message", "main", kStartPage, true, kRefused},
    {"message box, chat", "plugin:dialog|message", "main", kChat, false, kRefused},
    {"window close, local", "plugin:window|close", "control", kControlCenter, true, kRefused},
    {"window close, chat", "plugin:window|close", "main", kChat, false, kRefused},
    {"window close, subdomain", "plugin:window|close", "control", "https://a.korvo.chat/", false,
     kRefused},
    {"exit, local", "plugin:app|exit", "main", kStartPage, true, kRefused},
    {"exit, chat", "plugin:app|exit", "main", kChat, false, kRefused},
    {"a granted name with more after it", "plugin:dialog|open|x", "main", kStartPage, true,
     kRefused},
};

// Parameterized over kCases, so each row runs as its own test.
class GrantsTest : public ::testing::TestWithParam<Case> {
 protected:
  static const GrantTable& table() {
    // Built once on first use and shared, unchanged, by every case, just as the host reads a table
    // that is built once.
    static const GrantTable kTable =
        build_grant_table(main_capability("chat.korvo.chat", "korvo.chat"));
    return kTable;
  }
};

TEST_P(GrantsTest, Decides) {
  const Case& c = GetParam();
  // Brace-initializes CommandCall in field order: command, window_label, page_url, local_page. The
  // views point at the case's string literals, which outlive the call.
  const auto route = decide_command(table(), {c.command, c.window, c.url, c.local});
  // Every Outcome is handled, and each branch fails if the call goes the other way.
  switch (c.outcome) {
    case Outcome::kOwn:
      // ASSERT stops before dereferencing a failed result and prints the refusal text.
      ASSERT_TRUE(route) << route.error();
      EXPECT_EQ(*route, CommandRoute::kOwnCommand);
      break;
    case Outcome::kBuiltIn:
      ASSERT_TRUE(route) << route.error();
      EXPECT_EQ(*route, CommandRoute::kBuiltIn);
      break;
    case Outcome::kRefused:
      ASSERT_FALSE(route);
      // The refusal must carry the exact text with the name as called, e.g. "Command
      // plugin:app|exit not allowed by ACL".
      EXPECT_EQ(route.error(), "Command " + std::string(c.command) + " not allowed by ACL");
      break;
  }
}

// ValuesIn makes one test per row, and the lambda names each one from its label.
INSTANTIATE_TEST_SUITE_P(Calls, GrantsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.what;
                           for (char& c : name) {
                             // Test names may hold only letters, digits and underscores, so "chat,
                             // own command" becomes "chat__own_command".
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace korvo::config
