/*
 * Tests the outer header's exact byte layout, the order in which the builder and the parser check
 * fields, and that parsing reads only the first 19 bytes. Each parse case starts from a valid
 * built header and changes one or two bytes, so a case shows which check fires first when two
 * faults are present.
 */
#include "container/outer_header.h"

#include <gtest/gtest.h>

#include <string>

namespace korvo {
namespace {

// A header valid on every check: gzip flag, inner length 300, total 4,000.
Bytes valid_header_bytes() {
  auto built = build_outer_header(kFlagsGzip, 300, 4'000);
  EXPECT_TRUE(built);
  return Bytes(built->begin(), built->end());
}

TEST(OuterHeader, BuildsTheNineteenBytes) {
  // Expected: "KORVO", version 1, flags 1, then 0x000f0304 as 00 0f 03 04, then 0x0a0b0c0d0e0f1011
  // as its eight bytes, most significant first.
  auto built = build_outer_header(1, 0x000f'0304, 0x0a0b'0c0d'0e0f'1011);
  ASSERT_TRUE(built);
  const Bytes expected = {'K', 'O',  'R',  'V',  'O',  1,    1,    0,    0x0f, 3,
                          4,   0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11};
  EXPECT_EQ(Bytes(built->begin(), built->end()), expected);
}

// The case with both lengths out of range shows that the inner length is checked first.
TEST(OuterHeader, BuildChecksInnerLengthThenTotal) {
  struct Case {
    std::uint64_t inner;
    std::uint64_t total;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {30, 32, nullptr},
      {1'048'576, 17'448'304'641, nullptr},  // the upper total bound is the reader's
      {29, 32, "invalid header: invalid innerHeaderLength"},
      {1'048'577, 32, "invalid header: invalid innerHeaderLength"},
      {30, 31, "invalid header: invalid totalEncryptedSize"},
      {29, 31, "invalid header: invalid innerHeaderLength"},
  };
  for (const auto& c : cases) {
    // Flags are 0 in every case; the builder never inspects flags.
    auto built = build_outer_header(0, c.inner, c.total);
    if (c.error == nullptr) {
      EXPECT_TRUE(built) << c.inner << " " << c.total;
    } else {
      ASSERT_FALSE(built) << c.inner << " " << c.total;
      EXPECT_EQ(container_error_text(built.error()), c.error);
    }
  }
}

TEST(OuterHeader, ParsesWhatWasBuiltAndIgnoresWhatFollows) {
  Bytes bytes = valid_header_bytes();
  // A byte past the 19th must neither fail the parse nor enter header_bytes.
  bytes.push_back(0xaa);
  auto parsed = parse_outer_header(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->version, 1);
  EXPECT_EQ(parsed->flags, 1);
  EXPECT_TRUE(parsed->gzipped);
  EXPECT_EQ(parsed->inner_header_length, 300u);
  EXPECT_EQ(parsed->total_encrypted_size, 4'000u);
  // header_bytes holds exactly the first 19 input bytes, without the appended 0xaa.
  EXPECT_EQ(Bytes(parsed->header_bytes.begin(), parsed->header_bytes.end()),
            Bytes(bytes.begin(), bytes.begin() + 19));
}

TEST(OuterHeader, ParseChecksInOrder) {
  // Copies the valid header and applies one mutation, so each case differs from a known-good input
  // only where it says.
  auto with = [](auto mutate) {
    Bytes bytes = valid_header_bytes();
    mutate(bytes);
    return bytes;
  };
  // Writes big-endian at the offsets the parser reads, 7 for the inner length and 11 for the
  // total.
  auto set_inner = [](std::uint32_t v) { return [v](Bytes& b) { put_be32(b.data() + 7, v); }; };
  auto set_total = [](std::uint64_t v) { return [v](Bytes& b) { put_be64(b.data() + 11, v); }; };
  struct Case {
    Bytes bytes;
    std::string error;  // empty: accepted
  } cases[] = {
      {with([](Bytes& b) { b.resize(18); }), "truncated .korvo container"},
      {Bytes{}, "truncated .korvo container"},
      // A short input is Truncated even when its magic is already wrong.
      {with([](Bytes& b) { b.assign(18, 'X'); }), "truncated .korvo container"},
      {with([](Bytes& b) { b[4] = 'o'; }), "invalid .korvo magic"},
      {with([](Bytes& b) {
         // Wrong magic together with a wrong version reports the magic: magic is checked first.
         b[4] = 'o';
         b[5] = 2;
       }),
       "invalid .korvo magic"},
      {with([](Bytes& b) { b[5] = 2; }), "unsupported .korvo version: 2"},
      {with([](Bytes& b) {
         // Version 0 together with flags 9 reports the version: version comes before flags.
         b[5] = 0;
         b[6] = 9;
       }),
       "unsupported .korvo version: 0"},
      {with([](Bytes& b) { b[6] = 0; }), ""},
      {with([](Bytes& b) { b[6] = 2; }), "reserved outer header flags must be zero"},
      {with([](Bytes& b) {
         // Reserved flags together with a zero inner length report the flags: flags come before
         // the length ranges.
         b[6] = 2;
         put_be32(b.data() + 7, 0);
       }),
       "reserved outer header flags must be zero"},
      {with(set_inner(29)), "invalid header: invalid innerHeaderLength"},
      {with(set_inner(30)), ""},
      {with(set_inner(1'048'576)), ""},
      {with(set_inner(1'048'577)), "invalid header: invalid innerHeaderLength"},
      {with([](Bytes& b) {
         // Both lengths zero report innerHeaderLength, since it is checked before the total.
         put_be32(b.data() + 7, 0);
         put_be64(b.data() + 11, 0);
       }),
       "invalid header: invalid innerHeaderLength"},
      {with(set_total(31)), "invalid header: invalid totalEncryptedSize"},
      {with(set_total(32)), ""},
      {with(set_total(17'448'304'640)), ""},
      {with(set_total(17'448'304'641)), "invalid header: invalid totalEncryptedSize"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_outer_header(c.bytes);
    // An empty expected text means the parse must succeed.
    if (c.error.empty()) {
      EXPECT_TRUE(parsed) << container_error_text(parsed.error());
    } else {
      ASSERT_FALSE(parsed) << c.error;
      EXPECT_EQ(container_error_text(parsed.error()), c.error);
    }
  }
  // Checks the structured error as well as its text: UnsupportedVersion carries the byte that was
  // read, here 7.
  auto version = parse_outer_header(with([](Bytes& b) { b[5] = 7; }));
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error().kind, ContainerErrorKind::UnsupportedVersion);
  EXPECT_EQ(version.error().version, 7);
}

}  // namespace
}  // namespace korvo
