#include "bootstrap/envelope_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"

namespace korvo::bootstrap {
namespace {

EnvelopeBody fed(std::size_t limit, const std::vector<std::string>& pieces) {
  EnvelopeBody body(limit);
  for (const std::string& piece : pieces) body.append(as_bytes(piece));
  return body;
}

// Bodies whose ill-formed sequences a cut between pieces could split.
const std::vector<std::string> kBodies = {
    "",
    "plain ascii",
    "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",  // complete 2-, 3- and 4-byte sequences
    "\xF0\x9F\x98",                               // a 4-byte sequence cut short at the end
    "a\xE2\x82z\xF0\x9F\x98\x80",                 // a cut-short sequence before a character
    "\x80\x80\xBF",                               // stray continuation bytes
    "\xC0\xAF\xE0\x80\xAF\xED\xA0\x80",           // overlong forms and a surrogate
    "\xF4\x90\x80\x80\xFF\xFE",                   // above U+10FFFF, bytes never valid
    "\xE2\x82\xE2\x82\xAC\xC3",                   // a sequence restarting inside another
};

TEST(EnvelopeBody, CountsTheWholeTextWhereverThePiecesAreCut) {
  for (const std::string& whole : kBodies) {
    const std::string text = to_utf8_lossy(whole);
    for (std::size_t a = 0; a <= whole.size(); ++a) {
      for (std::size_t b = a; b <= whole.size(); ++b) {
        const EnvelopeBody body =
            fed(1, {whole.substr(0, a), whole.substr(a, b - a), whole.substr(b)});
        EXPECT_EQ(body.text_size(), text.size()) << "cut at " << a << " and " << b;
      }
    }
    const EnvelopeBody kept = fed(64, {whole});
    ASSERT_TRUE(kept.complete());
    EXPECT_EQ(kept.text(), text);
  }
}

TEST(EnvelopeBody, KeepsAtMostTheLimitAndCountsTheRest) {
  const std::string first(100, 'x');
  const EnvelopeBody exact = fed(100, {first.substr(0, 60), first.substr(60)});
  EXPECT_TRUE(exact.complete());
  EXPECT_EQ(exact.text(), first);

  // One byte over; then bytes that grow as text (each stray byte becomes three).
  EXPECT_FALSE(fed(100, {first, "y"}).complete());
  const EnvelopeBody grown = fed(100, {first, std::string(10, '\x80')});
  EXPECT_FALSE(grown.complete());
  EXPECT_EQ(grown.text_size(), 100u + 30u);
}

}  // namespace
}  // namespace korvo::bootstrap
