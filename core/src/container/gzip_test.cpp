/*
 * Tests the gzip writer and the three bounded readers against zlib's crc32 and against members
 * built by hand. Helpers make compressible text of any length, turn a decode result into its error
 * text, and splice optional header fields between a real member's fixed header and its deflate
 * body. The cases cover the exact header and trailer bytes, repeatable output for sizes around
 * kGunzipStep, the limit boundary, what the append and span forms leave behind on failure, and one
 * exact text for each kind of broken input.
 */
#include "container/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace korvo {
namespace {

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Appends whole copies of the line until there are at least `size` bytes, then cuts to exactly
// `size`, so 0 and sizes that are not a multiple of the line both work.
Bytes repeated_text(std::size_t size) {
  const std::string_view line = "the quick brown fox jumps over the lazy dog 0123456789\n";
  Bytes out;
  while (out.size() < size) out.insert(out.end(), line.begin(), line.end());
  out.resize(size);
  return out;
}

// Success maps to "(accepted)" so one table of expected texts can mix passing and failing inputs;
// the 1 MiB default limit is far above every test's output, so only the injected fault can fail.
std::string gunzip_failure(const Bytes& member, std::uint64_t limit = 1 << 20) {
  auto out = gunzip_limited(member, limit);
  if (out) return "(accepted)";
  return container_error_text(out.error());
}

// A member with optional header fields, built by hand around zlib's raw deflate.
Bytes member_with_fields(std::uint8_t flags, const Bytes& fields, ByteView content) {
  // The member's first 10 bytes are the fixed header; everything after them is the deflate body
  // and trailer, which are reused unchanged.
  Bytes plain = *gzip_chunk(content);
  // Room for everything first: g++ -O2 sees an out-of-bounds copy in an insert that grows a
  // 10-byte vector.
  Bytes out;
  out.reserve(plain.size() + fields.size() + 2);
  out.assign(plain.begin(), plain.begin() + 10);
  // Byte 3 is the gzip FLG byte; 0x02 FHCRC, 0x04 FEXTRA, 0x08 FNAME and 0x10 FCOMMENT decide
  // which fields the reader expects.
  out[3] = flags;
  out.insert(out.end(), fields.begin(), fields.end());
  // With FHCRC the header carries the low 16 bits of the CRC-32 of every header byte before it,
  // little-endian.
  if (flags & 0x02) {
    const auto crc = crc32(0, out.data(), static_cast<uInt>(out.size()));
    out.push_back(static_cast<std::uint8_t>(crc));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
  }
  // The content's CRC-32 and ISIZE in the reused trailer still match, because the deflate data is
  // untouched.
  out.insert(out.end(), plain.begin() + 10, plain.end());
  return out;
}

TEST(Gzip, WritesTheFixedHeaderAndTrailer) {
  const Bytes data = text_bytes("hello hello hello hello");
  auto member = gzip_chunk(data);
  ASSERT_TRUE(member);
  // 18 bytes is the 10-byte header plus the 8-byte trailer; anything shorter could not hold both.
  ASSERT_GE(member->size(), 18u);
  EXPECT_EQ(Bytes(member->begin(), member->begin() + 10),
            (Bytes{0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff}));
  const auto crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
  // The trailer is the last 8 bytes: CRC-32 of the input, then ISIZE, both little-endian.
  const std::uint8_t* t = member->data() + member->size() - 8;
  EXPECT_EQ(t[0] | t[1] << 8 | t[2] << 16 | std::uint32_t{t[3]} << 24, crc);
  // The input is 23 bytes, so ISIZE fits in its low byte and the other three bytes must be zero.
  EXPECT_EQ(t[4], data.size());
  EXPECT_EQ(t[5] | t[6] | t[7], 0);
}

TEST(Gzip, RoundTripsAndIsDeterministic) {
  // 8,191, 8,192 and 8,193 straddle kGunzipStep, and 1 MiB needs many steps of output growth.
  for (const std::size_t size : {0u, 1u, 8'191u, 8'192u, 8'193u, 1'048'576u}) {
    const Bytes data = repeated_text(size);
    auto first = gzip_chunk(data);
    auto second = gzip_chunk(data);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second) << size;
    // The limit equals the plaintext size, so each round trip also exercises the exactly-at-limit
    // case.
    auto back = gunzip_limited(*first, size);
    ASSERT_TRUE(back) << container_error_text(back.error());
    EXPECT_EQ(*back, data) << size;
  }
  // An empty input still makes a whole member: header, an empty final block, trailer.
  const Bytes empty = *gzip_chunk({});
  // Header and trailer take 18 bytes, so at least 2 bytes must be deflate data.
  EXPECT_GE(empty.size(), 20u);
  EXPECT_EQ(gunzip_limited(empty, 0)->size(), 0u);
}

TEST(Gzip, LimitAcceptsExactlyTheLimitAndRefusesOneMore) {
  const Bytes data = repeated_text(100'000);
  const Bytes member = *gzip_chunk(data);
  EXPECT_TRUE(gunzip_limited(member, 100'000));
  // 99,999 is one byte below the 100,000-byte output, and 0 refuses any non-empty output.
  EXPECT_EQ(gunzip_failure(member, 99'999), "decompression exceeded safety limit (zip bomb?)");
  EXPECT_EQ(gunzip_failure(member, 0), "decompression exceeded safety limit (zip bomb?)");
  EXPECT_TRUE(gunzip_limited(*gzip_chunk({}), 0));
}

TEST(Gzip, AppendLeavesTheBufferAsItWasOnFailure) {
  const Bytes member = *gzip_chunk(repeated_text(50'000));
  Bytes out = text_bytes("prefix");
  // 49,999 is one byte short, so the call fails and the "prefix" bytes are the only contents.
  EXPECT_FALSE(gunzip_limited_append(member, 49'999, out));
  EXPECT_EQ(out, text_bytes("prefix"));
  ASSERT_TRUE(gunzip_limited_append(member, 50'000, out));
  // 6 bytes of "prefix" plus 50,000 decoded bytes is 50,006: the output is appended, not
  // replacing.
  EXPECT_EQ(out.size(), 50'006u);
}

TEST(Gzip, IntoASpanTheSpanIsTheLimitAndAFailureLeavesZeros) {
  const Bytes data = repeated_text(30'000);
  const Bytes member = *gzip_chunk(data);
  Bytes out(30'000, 0xee);
  auto length = gunzip_limited_into(member, out);
  ASSERT_TRUE(length);
  EXPECT_EQ(*length, 30'000u);
  EXPECT_EQ(out, data);

  Bytes roomy(40'000, 0xee);  // a shorter output is the caller's to judge
  EXPECT_EQ(*gunzip_limited_into(member, roomy), 30'000u);

  // One byte shorter than the 30,000-byte plaintext, so the span itself acts as the limit and is
  // exceeded.
  Bytes tight(29'999, 0xee);
  auto over = gunzip_limited_into(member, tight);
  ASSERT_FALSE(over);
  EXPECT_EQ(container_error_text(over.error()), "decompression exceeded safety limit (zip bomb?)");
  // What was written before the limit is zeroed; nothing of the plaintext is left.
  EXPECT_TRUE(
      std::all_of(tight.begin(), tight.end(), [](std::uint8_t b) { return b == 0 || b == 0xee; }));

  Bytes bad_crc = member;
  // Flips a bit of the stored CRC-32; the whole plaintext fits, so only the checksum fails.
  bad_crc[bad_crc.size() - 8] ^= 1;
  Bytes zeroed(30'000, 0xee);
  EXPECT_FALSE(gunzip_limited_into(bad_crc, zeroed));
  // Every byte of the 0xee fill comes back zero after a checksum failure.
  EXPECT_EQ(zeroed, Bytes(30'000, 0));
}

TEST(Gzip, AcceptsOptionalHeaderFieldsAndIgnoresTrailingBytes) {
  const Bytes content = text_bytes("content of the member");
  // FEXTRA data: a 2-byte little-endian length, here 4, followed by that many bytes.
  const Bytes extra = {0x04, 0x00, 'a', 'b', 'c', 'd'};
  Bytes fields = extra;
  for (const char* s : {"name.txt", "a comment"}) {
    // strlen + 1 keeps each string's terminating NUL, which is how FNAME and FCOMMENT end.
    fields.insert(fields.end(), s, s + std::strlen(s) + 1);
  }
  Bytes member = member_with_fields(0x02 | 0x04 | 0x08 | 0x10, fields, content);
  // These bytes look like the start of a second member; only the first member is decoded.
  member.insert(member.end(), {0x1f, 0x8b, 0xde, 0xad});
  auto out = gunzip_limited(member, 100);
  ASSERT_TRUE(out) << container_error_text(out.error());
  EXPECT_EQ(*out, content);
}

TEST(Gzip, EachFailureHasItsOwnText) {
  const Bytes content = repeated_text(40'000);
  const Bytes good = *gzip_chunk(content);
  auto with = [&](auto mutate) {
    Bytes b = good;
    mutate(b);
    return b;
  };
  const std::string eof = "decompression failed: unexpected end of file";
  // 70,000 bytes is past kMaxGzipHeaderField; max_name is exactly 65,535 bytes and must still be
  // accepted.
  Bytes long_name(70'000, 'n');
  long_name.push_back(0);
  Bytes max_name(65'535, 'n');
  max_name.push_back(0);
  Bytes header_crc = member_with_fields(0x02, {}, content);
  // With FHCRC and no other fields, the header CRC sits at bytes 10 and 11 right after the fixed
  // header.
  header_crc[10] ^= 1;

  struct Case {
    Bytes member;
    std::string text;
  } cases[] = {
      {Bytes{}, eof},
      {with([](Bytes& b) { b.resize(9); }), eof},
      {with([](Bytes& b) { b[0] = 0x1e; }), "decompression failed: invalid gzip header"},
      {with([](Bytes& b) { b[1] = 0x8c; }), "decompression failed: invalid gzip header"},
      {with([](Bytes& b) { b[2] = 7; }), "decompression failed: invalid gzip header"},
      {with([](Bytes& b) { b[3] = 0x20; }), "decompression failed: invalid gzip header"},
      {member_with_fields(0x08, long_name, content),
       "decompression failed: gzip header field too long"},
      {member_with_fields(0x10, long_name, content),
       "decompression failed: gzip header field too long"},
      {member_with_fields(0x08, max_name, content), "(accepted)"},
      {with([](Bytes& b) {
         // A name flag followed by one byte and no NUL runs off the end of the header.
         b.resize(10);
         b[3] = 0x08;
         b.push_back('x');
       }),
       eof},
      {with([](Bytes& b) {
         // FEXTRA with only one of the two length bytes present.
         b.resize(11);
         b[3] = 0x04;
       }),
       eof},
      {with([](Bytes& b) {
         // FHCRC set but the member stops before the two CRC bytes.
         b.resize(10);
         b[3] = 0x02;
       }),
       eof},
      {header_crc, "decompression failed: corrupt gzip stream does not have a matching checksum"},
      // Block type 3 is reserved.
      {with([](Bytes& b) {
         b.resize(10);
         // Byte 0xff sets the final-block bit and both block-type bits.
         b.push_back(0xff);
         b.push_back(0xff);
       }),
       "decompression failed: corrupt deflate stream"},
      {with([](Bytes& b) { b.resize(b.size() / 2); }),
       "decompression failed: incomplete deflate stream"},
      {with([](Bytes& b) { b.resize(10); }), "decompression failed: incomplete deflate stream"},
      {with([](Bytes& b) { b.resize(b.size() - 1); }), eof},
      {with([](Bytes& b) { b.resize(b.size() - 8); }), eof},
      {with([](Bytes& b) { b[b.size() - 8] ^= 1; }),
       "decompression failed: corrupt gzip stream does not have a matching checksum"},
      {with([](Bytes& b) { b[b.size() - 1] ^= 1; }),
       "decompression failed: corrupt gzip stream does not have a matching checksum"},
  };
  // Cutting inside the deflate data gives "incomplete deflate stream", while a complete deflate
  // stream with a short trailer gives "unexpected end of file"; a flipped byte in either the
  // CRC-32 or ISIZE gives the checksum text.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(gunzip_failure(cases[i].member), cases[i].text) << "case " << i;
  }
}

TEST(Gzip, LimitIsCheckedBeforeTheTrailer) {
  // Output over the limit is a zip bomb even when the member's checksum is wrong too.
  Bytes member = *gzip_chunk(repeated_text(30'000));
  // The CRC-32 is broken, and the 20,000 limit is below the 30,000-byte output, so both faults are
  // present and ZipBomb must win.
  member[member.size() - 8] ^= 1;
  EXPECT_EQ(gunzip_failure(member, 20'000), "decompression exceeded safety limit (zip bomb?)");
}

}  // namespace
}  // namespace korvo
