/*
 * Tests the InnerHeader text, its reader and its value checks. plain_header is a valid baseline of
 * 2,500 bytes in three 1,024-byte chunks. Each check case mutates a fresh copy, plus the outer
 * gzip flag and total, and compares the error text, where "" means accepted. Reading cases show
 * that any malformed text gives one single message. The check cases pin each rule's boundary and
 * which rule is reported when two fail.
 */
#include "container/inner_header.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace korvo {
namespace {

// Two valid lowercase 64-character hex strings; kHashB ends in a digit so both character ranges
// are used.
const std::string kHashA(64, 'a');
const std::string kHashB = std::string(63, '0') + "9";

// A plain header of three 1 KiB chunks holding 2,500 bytes.
InnerHeader plain_header() {
  InnerHeader h;
  h.original_filename = "report.txt";
  h.original_mime = "text/plain";
  h.original_size = 2'500;
  h.compressed_size = 2'500;
  h.chunk_size = 1'024;
  h.chunk_count = 3;
  h.compression_alg = "none";
  h.ciphertext_hash_list = {kHashA, kHashB, kHashA};
  h.file_root_hash = kHashB;
  // Two full frames of 1,024 + 32 and a last frame of 452 + 32; they sum to kPlainTotal.
  h.chunk_frame_sizes = {1'056, 1'056, 484};
  return h;
}
// 1,056 + 1,056 + 484, the outer total that matches plain_header's frames.
constexpr std::uint64_t kPlainTotal = 2'596;

// An empty string means the checks passed.
std::string check_text(const InnerHeader& h, bool gzipped, std::uint64_t total) {
  auto checked = check_inner_header(h, gzipped, total);
  return checked ? "" : container_error_text(checked.error());
}

TEST(InnerHeader, SerializesTheExactCompactText) {
  InnerHeader h = plain_header();
  // The writer does no validation: short lists, a frame size of 0 and the largest uint64 are
  // written as given.
  h.ciphertext_hash_list = {"h1", "h2"};
  h.chunk_frame_sizes = {0, 18'446'744'073'709'551'615u};
  h.file_root_hash = "r";
  EXPECT_EQ(serialize_inner_header(h),
            R"({"originalFilename":"report.txt","originalMime":"text/plain","originalSize":2500,)"
            R"("compressedSize":2500,"chunkSize":1024,"chunkCount":3,"compressionAlg":"none",)"
            R"("ciphertextHashList":["h1","h2"],"fileRootHash":"r",)"
            R"("chunkFrameSizes":[0,18446744073709551615]})");
  h.ciphertext_hash_list.clear();
  h.chunk_frame_sizes.clear();
  // Empty lists still produce their keys with `[]`.
  EXPECT_NE(serialize_inner_header(h).find(R"("ciphertextHashList":[],)"), std::string::npos);
  EXPECT_NE(serialize_inner_header(h).find(R"("chunkFrameSizes":[]})"), std::string::npos);
}

TEST(InnerHeader, EscapesOnlyWhatJsonNeeds) {
  InnerHeader h = plain_header();
  // Covers quote, backslash, slash, the named control escapes, other bytes below 0x20, DEL and raw
  // non-ASCII bytes.
  h.original_filename = std::string("q\"b\\s/\b\t\n\f\r\x01\x1f\x7f") + "\xc3\xa9\xe2\x80\xae";
  const std::string text = serialize_inner_header(h);
  const std::string expected =
      std::string(R"({"originalFilename":"q\"b\\s/\b\t\n\f\r\u0001\u001f)") +
      "\x7f\xc3\xa9\xe2\x80\xae\",";
  // Compares only the leading filename member.
  EXPECT_EQ(text.substr(0, expected.size()), expected);
}

TEST(InnerHeader, ReadsTheWrittenTextBack) {
  const InnerHeader h = plain_header();
  auto back = read_inner_header_json(serialize_inner_header(h));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, h);
}

TEST(InnerHeader, ReadsObjectsInAnyOrderWithUnknownMembersAndTheArrayForm) {
  // The same ten members in reverse order.
  const std::string members =
      R"("chunkFrameSizes":[1056,1056,484],"fileRootHash":")" + kHashB +
      R"(","ciphertextHashList":[")" + kHashA + R"(",")" + kHashB + R"(",")" + kHashA +
      R"("],"compressionAlg":"none","chunkCount":3,"chunkSize":1024,"compressedSize":2500,)"
      R"("originalSize":2500,"originalMime":"text/plain","originalFilename":"report.txt")";
  // The positional form, with white space around values, before a comma and after the closing
  // bracket.
  const std::string array = R"([ "report.txt" , "text/plain",2500,2500,1024,3,"none",[")" + kHashA +
                            R"(",")" + kHashB + R"(",")" + kHashA + R"("],")" + kHashB +
                            R"(",[1056,1056,484]] )";
  for (const std::string& text : {
           "{" + members + "}",
           " \t\r\n{" + members + R"(,"extra":{"deep":[[[[{"x":null}]]]],"extra":1}})" + "\n ",
           array,
       }) {
    auto read = read_inner_header_json(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(*read, plain_header());
  }
}

TEST(InnerHeader, EveryReadingFailureIsTheSameText) {
  const std::string good = serialize_inner_header(plain_header());
  auto replace = [&](std::string_view from, std::string_view to) {
    std::string s = good;
    // Each replacement must find its target, otherwise the case would test the untouched text.
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  // Trailing content, a repeated known key, non-integer or out-of-range numbers, wrong element
  // types, a bad escape, invalid UTF-8, a lone surrogate, the wrong arity, and key-value members
  // inside an array are all refused.
  const std::string bad[] = {
      "",
      "null",
      good + "x",
      good + "{}",
      replace("\"originalSize\":2500,", ""),  // missing
      replace("\"originalSize\":2500,", "\"originalSize\":2500,\"originalSize\":2500,"),
      replace("2500,\"compressedSize\"", "\"2500\",\"compressedSize\""),  // text for a number
      replace("\"originalSize\":2500", "\"originalSize\":-1"),
      replace("\"originalSize\":2500", "\"originalSize\":2500.0"),
      replace("\"originalSize\":2500", "\"originalSize\":25e2"),
      replace("\"originalSize\":2500", "\"originalSize\":18446744073709551616"),
      replace("[1056,1056,484]", "[1056,\"1056\",484]"),
      replace("\"none\"", "\"no\\ne\\q\""),                             // bad escape
      replace("\"report.txt\"", "\"rep\xffort.txt\""),                  // not UTF-8
      replace("\"report.txt\"", "\"rep\\ud800ort\""),                   // lone surrogate
      R"(["report.txt","text/plain",2500,2500,1024,3,"none",[],"x"])",  // nine values
      "[" + good.substr(1, good.size() - 2) + "]",                      // members in an array
  };
  for (const std::string& text : bad) {
    auto read = read_inner_header_json(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(container_error_text(read.error()), "invalid header: inner header invalid JSON")
        << text;
  }
  auto array_of = [](const InnerHeader& h) {
    // Built without the closing bracket, so the two lines below can test exactly ten elements
    // against eleven.
    return R"(["report.txt","text/plain",2500,2500,1024,3,"none",[")" + h.ciphertext_hash_list[0] +
           R"(",")" + h.ciphertext_hash_list[1] + R"(",")" + h.ciphertext_hash_list[2] + R"("],")" +
           h.file_root_hash + R"(",[1056,1056,484])";
  };
  EXPECT_TRUE(read_inner_header_json(array_of(plain_header()) + "]"));
  EXPECT_FALSE(read_inner_header_json(array_of(plain_header()) + ",1]"));
}

TEST(InnerHeader, ValueChecksEachHaveTheirText) {
  using Mutation = std::function<void(InnerHeader&, bool& gzipped, std::uint64_t& total)>;
  struct Case {
    const char* what;
    Mutation mutate;
    std::string text;
  };
  const std::string inv = "invalid header: ";
  // Chunk-count failures are their own error kind, so their text has no "invalid header: " prefix.
  const std::string count = "chunk count out of range or inconsistent";
  // Sets both the algorithm and the outer flag, so the two agree.
  auto gzip = [](InnerHeader& h, bool& gz, std::uint64_t&) {
    h.compression_alg = "gzip";
    gz = true;
  };
  // The pairs name 255/256, mime 127/128, chunk 1,023 against 4,194,305, and count 0 against 4,097
  // sit on each side of their bounds.
  const Case cases[] = {
      {"valid", [](InnerHeader&, bool&, std::uint64_t&) {}, ""},
      {"name 255", [](auto& h, auto&, auto&) { h.original_filename.assign(255, 'n'); }, ""},
      {"name 256", [](auto& h, auto&, auto&) { h.original_filename.assign(256, 'n'); },
       inv + "originalFilename > 255 bytes"},
      {"mime 127", [](auto& h, auto&, auto&) { h.original_mime.assign(127, 'm'); }, ""},
      {"mime 128", [](auto& h, auto&, auto&) { h.original_mime.assign(128, 'm'); },
       inv + "invalid originalMime"},
      {"alg caps", [](auto& h, auto&, auto&) { h.compression_alg = "GZIP"; },
       inv + "unknown compressionAlg"},
      {"alg space", [](auto& h, auto&, auto&) { h.compression_alg = "gzip "; },
       inv + "unknown compressionAlg"},
      {"flags 1, none", [](auto&, bool& gz, auto&) { gz = true; },
       inv + "outer flags disagree with compressionAlg"},
      {"flags 0, gzip", [](auto& h, auto&, auto&) { h.compression_alg = "gzip"; },
       inv + "outer flags disagree with compressionAlg"},
      {"chunk 1023", [](auto& h, auto&, auto&) { h.chunk_size = 1'023; },
       inv + "invalid chunkSize"},
      {"chunk 4 MiB + 1", [](auto& h, auto&, auto&) { h.chunk_size = 4'194'305; },
       inv + "invalid chunkSize"},
      {"count 0", [](auto& h, auto&, auto&) { h.chunk_count = 0; }, count},
      {"count 4097", [](auto& h, auto&, auto&) { h.chunk_count = 4'097; }, count},
      {"count 2 for 2,500", [](auto& h, auto&, auto&) { h.chunk_count = 2; }, count},
      {"count 4 for 2,500", [](auto& h, auto&, auto&) { h.chunk_count = 4; }, count},
      {"empty with count 2",
       [](auto& h, auto&, auto&) {
         // An empty file needs exactly one chunk, so 2 is refused.
         h.original_size = 0;
         h.chunk_count = 2;
       },
       count},
      {"hash list short", [](auto& h, auto&, auto&) { h.ciphertext_hash_list.pop_back(); },
       inv + "invalid ciphertextHashList"},
      {"hash uppercase",
       [](auto& h, auto&, auto&) { h.ciphertext_hash_list[1] = std::string(64, 'A'); },
       inv + "invalid ciphertextHashList"},
      {"hash 63", [](auto& h, auto&, auto&) { h.ciphertext_hash_list[2].pop_back(); },
       inv + "invalid ciphertextHashList"},
      {"hash g", [](auto& h, auto&, auto&) { h.ciphertext_hash_list[0][5] = 'g'; },
       inv + "invalid ciphertextHashList"},
      {"root 65", [](auto& h, auto&, auto&) { h.file_root_hash += "0"; },
       inv + "invalid fileRootHash"},
      {"sizes short", [](auto& h, auto&, auto&) { h.chunk_frame_sizes.pop_back(); },
       inv + "invalid chunkFrameSizes"},
      {"frame 31", [](auto& h, auto&, auto&) { h.chunk_frame_sizes[2] = 31; },
       inv + "invalid chunkFrameSizes"},
      {"plain frame over chunk + 32", [](auto& h, auto&, auto&) { h.chunk_frame_sizes[0] = 1'057; },
       inv + "invalid chunkFrameSizes"},
      {"compressed size", [](auto& h, auto&, auto&) { h.compressed_size = 2'499; },
       inv + "compressedSize mismatch"},
      {"plain sizes moved between frames",
       [](auto& h, auto&, auto&) {
         // 1,000 + 540 equals 1,056 + 484, so the sum, compressedSize and total still pass; only
         // the per-frame plain layout rule catches the move.
         h.chunk_frame_sizes = {1'056, 1'000, 540};
       },
       inv + "uncompressed frame size mismatch"},
      {"plain compressed != original",
       [](auto& h, auto&, auto& total) {
         // These frames sum to 2,595 and compressedSize is 2,595 − 96, so the frame checks pass,
         // but 2,499 differs from originalSize 2,500.
         h.chunk_frame_sizes = {1'056, 1'056, 483};
         h.compressed_size = 2'499;
         total = 2'595;
       },
       inv + "uncompressed compressedSize != originalSize"},
      {"total", [](auto&, auto&, auto& total) { total += 1; },
       inv + "frame sizes do not sum to totalEncryptedSize"},
      {"gzip frames may grow by 64 KiB",
       [&](auto& h, bool& gz, auto& total) {
         gzip(h, gz, total);
         // The first frame sits exactly at chunk_size plus the 65,536 slack; gzip skips the plain
         // per-frame layout rule, so the small frames are fine.
         h.chunk_frame_sizes = {1'024 + 65'536, 40, 32};
         // 96 is three frames of 32 bytes of overhead.
         h.compressed_size = 1'024 + 65'536 + 40 + 32 - 96;
         total = 1'024 + 65'536 + 40 + 32;
       },
       ""},
      {"gzip frame over the slack",
       [&](auto& h, bool& gz, auto& total) {
         gzip(h, gz, total);
         // One byte past the slack; this is refused before compressedSize or the total are looked
         // at.
         h.chunk_frame_sizes = {1'024 + 65'537, 40, 32};
       },
       inv + "invalid chunkFrameSizes"},
      // Two faults: the earlier check is the one reported.
      {"name and mime",
       [](auto& h, auto&, auto&) {
         h.original_filename.assign(256, 'n');
         h.original_mime.assign(128, 'm');
       },
       inv + "originalFilename > 255 bytes"},
      {"alg and flags",
       [](auto& h, bool& gz, auto&) {
         h.compression_alg = "zip";
         gz = true;
       },
       inv + "unknown compressionAlg"},
      {"chunk size and count",
       [](auto& h, auto&, auto&) {
         // The chunk size is checked before the count, which the needed-count division relies on.
         h.chunk_size = 10;
         h.chunk_count = 0;
       },
       inv + "invalid chunkSize"},
      {"count and hashes",
       [](auto& h, auto&, auto&) {
         // A count of 2 fails against the needed 3 before the hash list length is compared.
         h.chunk_count = 2;
         h.ciphertext_hash_list.clear();
       },
       count},
      {"root hash and frame sizes",
       [](auto& h, auto&, auto&) {
         h.file_root_hash.clear();
         h.chunk_frame_sizes.clear();
       },
       inv + "invalid fileRootHash"},
      {"compressed size and total",
       [](auto& h, auto&, auto& total) {
         // With total 1 the compressedSize rule fails first, so the total rule is never reached.
         h.compressed_size = 1;
         total = 1;
       },
       inv + "compressedSize mismatch"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh baseline, gzip flag off and the matching total.
    InnerHeader h = plain_header();
    bool gzipped = false;
    std::uint64_t total = kPlainTotal;
    c.mutate(h, gzipped, total);
    EXPECT_EQ(check_text(h, gzipped, total), c.text) << c.what;
  }
}

TEST(InnerHeader, EmptyFileAndLargestChunkAreAccepted) {
  InnerHeader h = plain_header();
  h.original_size = 0;
  h.compressed_size = 0;
  h.chunk_count = 1;
  h.ciphertext_hash_list = {kHashA};
  // An empty file's only frame is the 32-byte overhead alone.
  h.chunk_frame_sizes = {32};
  EXPECT_EQ(check_text(h, false, 32), "");
  // The largest allowed chunk size, 4 MiB; the empty file's single frame does not depend on it.
  h.chunk_size = 4'194'304;
  EXPECT_EQ(check_text(h, false, 32), "");
}

}  // namespace
}  // namespace korvo
