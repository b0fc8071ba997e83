#include "platform/linux/jsc_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace korvo::platform::linux_host {
namespace {

struct TextCase {
  const char* script;  // makes the string
  std::string text;    // its whole text, or "(none)" where there is none
  bool utf8;           // whether that text is UTF-8
};

// Checks the cases against one JSC context in a child process of its own, which ends without
// ending the context, as the host's lives as long as the program: JSC keeps a heap and threads of
// its own that neither the leak checker nor the vptr check (JSC is built without RTTI) can read.
// A case that does not hold is written on standard error, and the child ends with code 1.
[[noreturn]] void check_whole_texts(const std::vector<TextCase>& cases) {
  JSCContext* context = jsc_context_new();
  int failed = 0;
  for (const TextCase& c : cases) {
    JSCValue* value = jsc_context_evaluate(context, c.script, -1);
    const std::optional<std::string> text = whole_text(value);
    g_object_unref(value);
    const std::string got = text ? *text : "(none)";
    if (got != c.text || (text && is_valid_utf8(*text) != c.utf8)) {
      std::fprintf(stderr, "%s: got %zu bytes, not the %zu expected\n", c.script, got.size(),
                   c.text.size());
      ++failed;
    }
  }
  std::_Exit(failed == 0 ? 0 : 1);
}

TEST(WholeTextDeathTest, KeepsEveryCodeUnitAndWritesALoneSurrogateSoThatNoUtf8ReaderTakesIt) {
  const std::vector<TextCase> kCases = {
      {"''", "", true},
      {"'plugin:app|name'", "plugin:app|name", true},
      {"'\\u00e9t\\u00e9'", "\xC3\xA9t\xC3\xA9", true},  // one byte a character in JSC
      {"'Bi\\u00ean b\\u1ea3n \\ud83d\\ude00'", "Bi\xC3\xAAn b\xE1\xBA\xA3n \xF0\x9F\x98\x80",
       true},
      {"'{}\\u0000tail'", std::string("{}\0tail", 7), true},
      {"'\\u0000'", std::string(1, '\0'), true},
      {"'\\ufffd'", "\xEF\xBF\xBD", true},  // a page's own U+FFFD stays what it is
      {"'{}\\ud800tail'", "{}\xED\xA0\x80tail", false},
      {"'{}\\udfff'", "{}\xED\xBF\xBF", false},
      {"'\\ud83d'", "\xED\xA0\xBD", false},
      {"'\\ude00\\ud83d'", "\xED\xB8\x80\xED\xA0\xBD", false},  // a pair in the wrong order
      {"'\\ufffd\\udc00\\u0000'", std::string("\xEF\xBF\xBD\xED\xB0\x80\0", 7), false},
      {"'a'.repeat(70000) + '\\ud800'", std::string(70000, 'a') + "\xED\xA0\x80", false},
      // What is no string has no text.
      {"5", "(none)", false},
      {"null", "(none)", false},
      {"({length: 3})", "(none)", false},
      {"['a']", "(none)", false},
  };
  EXPECT_EXIT(check_whole_texts(kCases), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvo::platform::linux_host
