/*
 * Tests the whole-file writer by sealing under fixed keys, so that equal input gives equal bytes.
 * The helper seal wraps encrypt_file_with_key. expect_consistent rebuilds the outer header,
 * nonces, hashes and sizes from a container's own header and compares them with its bytes.
 * round_trip opens the file with decrypt_container. Cases cover empty input, the choice of
 * compression, thread counts, name sanitizing, fresh keys, the chunk limit and running out of
 * memory.
 */
#include "container/container_writer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

#include "container/container_format.h"
#include "container/container_reader.h"
#include "container/container_test_util.h"
#include "container/gzip.h"
#include "crypto/nonce.h"
#include "crypto/sha256.h"

namespace korvo {
namespace {

using namespace container_testing;

// Fixed key 7, so a container depends only on the data, the name and the worker count.
EncryptedContainer seal(const Bytes& data, std::string_view name = "file.bin",
                        unsigned workers = 0) {
  auto sealed = encrypt_file_with_key(fixed_key(7), data, name, workers);
  EXPECT_TRUE(sealed) << container_error_text(sealed.error());
  return std::move(sealed).value();
}

// Everything the layout promises, checked against the container's own pieces.
void expect_consistent(const EncryptedContainer& c, const Bytes& data) {
  const InnerHeader& h = c.header();
  const bool gzip = h.compression_alg == "gzip";
  ASSERT_EQ(c.frame_count(), h.chunk_count);
  ASSERT_EQ(h.ciphertext_hash_list.size(), h.chunk_count);
  ASSERT_EQ(h.chunk_frame_sizes.size(), h.chunk_count);
  EXPECT_EQ(h.chunk_size, 1'048'576u);
  EXPECT_EQ(h.original_size, data.size());
  EXPECT_EQ(h.file_root_hash, sha256_hex(data));
  const std::string json = serialize_inner_header(h);
  // The sealed inner header is its JSON plus 28 bytes (12 nonce, 16 tag). Byte 6 of the outer
  // header is 1 for gzip and 0 for none.
  auto outer = build_outer_header(gzip ? 1 : 0, json.size() + 28, c.total_encrypted_size());
  ASSERT_TRUE(outer);
  EXPECT_EQ(Bytes(c.outer_header().begin(), c.outer_header().end()),
            Bytes(outer->begin(), outer->end()));
  EXPECT_EQ(c.sealed_inner_header().size(), json.size() + 28);
  const Nonce header_nonce = derive_inner_header_nonce(c.file_key().bytes());
  EXPECT_TRUE(
      std::equal(header_nonce.begin(), header_nonce.end(), c.sealed_inner_header().begin()));
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < h.chunk_count; ++i) {
    const ByteView frame = c.frame(i);
    EXPECT_EQ(frame.size(), h.chunk_frame_sizes[i]);
    EXPECT_EQ(get_be32(frame.data()), i);
    const Nonce nonce = derive_chunk_nonce(c.file_key().bytes(), i);
    EXPECT_TRUE(std::equal(nonce.begin(), nonce.end(), frame.begin() + 4));
    EXPECT_EQ(h.ciphertext_hash_list[i], sha256_hex(frame));
    total += frame.size();
  }
  EXPECT_EQ(total, c.total_encrypted_size());
  // Each frame adds 32 bytes to its stored chunk (4 index, 12 nonce, 16 tag), so stripping 32 per
  // frame leaves the stored size.
  EXPECT_EQ(h.compressed_size, total - 32 * h.chunk_count);
  // 19 outer-header bytes, then the sealed header, then the frames, with nothing between them.
  EXPECT_EQ(c.file_bytes().size(), 19 + json.size() + 28 + total);
}

Bytes round_trip(EncryptedContainer c) {
  const FileKey key = c.file_key().copy();
  const Bytes file = container_to_bytes(std::move(c));
  auto opened = decrypt_container(file, key);
  EXPECT_TRUE(opened) << container_error_text(opened.error());
  return opened ? opened->plaintext : Bytes{};
}

// Empty input still makes one frame, holding no stored bytes, so 0 + 32 = 32. A gzip member would
// be longer than 0 bytes, so none is chosen.
TEST(ContainerWriter, EmptyFileIsOnePlainFrameOfThirtyTwoBytes) {
  const EncryptedContainer c = seal({}, "empty.txt");
  expect_consistent(c, {});
  const InnerHeader& h = c.header();
  EXPECT_EQ(h.compression_alg, "none");
  EXPECT_EQ(h.chunk_count, 1u);
  EXPECT_EQ(h.compressed_size, 0u);
  EXPECT_EQ(h.original_mime, "application/octet-stream");
  EXPECT_EQ(h.chunk_frame_sizes, std::vector<std::uint64_t>{32});
  EXPECT_EQ(c.total_encrypted_size(), 32u);
  EXPECT_EQ(c.outer_header()[6], 0);
}

TEST(ContainerWriter, ChoosesCompressionFromTheFirstChunk) {
  struct Case {
    const char* what;
    Bytes data;
    const char* alg;
    const char* mime;
  } cases[] = {
      {"tiny text: its member is longer", Bytes{'h', 'i', '\n'}, "none", "text/plain"},
      {"text over several chunks", text_data(3'500'000), "gzip", "text/plain"},
      {"noise", noise_data(1'500'000), "none", "application/octet-stream"},
      {"a PNG is never compressed, even of zeros",
       [] {
         // A PNG signature padded with zeros would compress very well, but the PNG type alone
         // keeps it plain.
         Bytes b = png_data(8);
         b.resize(2'100'000, 0);
         return b;
       }(),
       "none", "image/png"},
      // Once chunk 0 decides, a later chunk that grows is still stored compressed.
      {"text, then noise",
       [] {
         // Chunk 0 is exactly 1 MiB of text and chooses gzip. Chunk 1 is noise, whose member is
         // longer than the chunk.
         Bytes b = text_data(1'048'576);
         const Bytes n = noise_data(1'048'576);
         b.insert(b.end(), n.begin(), n.end());
         return b;
       }(),
       "gzip", "text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EncryptedContainer sealed = seal(c.data, "name.txt");
    expect_consistent(sealed, c.data);
    EXPECT_EQ(sealed.header().compression_alg, c.alg);
    EXPECT_EQ(sealed.header().original_mime, c.mime);
    EXPECT_EQ(sealed.outer_header()[6], std::string_view(c.alg) == "gzip" ? 1 : 0);
    if (std::string_view(c.what) == "text, then noise") {
      // Chunk 1's frame is bigger than its 1,048,576 + 32 plain size, but stays within 64 KiB of
      // the chunk.
      EXPECT_GT(sealed.header().chunk_frame_sizes[1], 1'048'576u + 32);
      EXPECT_LE(sealed.header().chunk_frame_sizes[1], 1'048'576u + 65'536);
    }
    EXPECT_EQ(round_trip(std::move(sealed)), c.data);
  }
}

TEST(ContainerWriter, KeepsCompressionOnlyBelowNinetySevenPercent) {
  // 1,000 bytes: noise then zeros; the more noise, the longer the member. Find the contents whose
  // member is exactly 970 bytes (0.97 x 1,000: not kept) and 969 bytes (kept).
  auto sample = [](std::size_t noise) {
    Bytes b = noise_data(1'000, 3);
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(noise), b.end(), 0);
    return b;
  };
  int seen = 0;
  // Sweeping the noise length from 850 to 1,000 bytes finds inputs whose member is 969 and 970
  // bytes. Bit 1 of seen marks 969 and bit 2 marks 970.
  for (std::size_t noise = 850; noise <= 1'000; ++noise) {
    const Bytes data = sample(noise);
    const std::size_t member = gzip_chunk(data)->size();
    if (member != 969 && member != 970) continue;
    const EncryptedContainer c = seal(data);
    // 969 of 1,000 is below 97%, so gzip is kept. 970 is exactly 97%, so the data is stored plain.
    EXPECT_EQ(c.header().compression_alg, member == 969 ? "gzip" : "none") << member;
    seen |= member == 969 ? 1 : 2;
  }
  EXPECT_EQ(seen, 3) << "no sample hit both sizes";
}

TEST(ContainerWriter, SameBytesOnAnyNumberOfThreads) {
  // 5,300,000 bytes is 6 chunks and 3,200,000 is 4. The counts 1, 4, 0 (automatic) and 64 (more
  // threads than chunks) must all give the bytes made on one thread.
  for (const Bytes& data : {text_data(5'300'000), png_data(3'200'000)}) {
    const Bytes one = container_to_bytes(seal(data, "a.txt", 1));
    EXPECT_EQ(container_to_bytes(seal(data, "a.txt", 4)), one);
    EXPECT_EQ(container_to_bytes(seal(data, "a.txt", 0)), one);
    EXPECT_EQ(container_to_bytes(seal(data, "a.txt", 64)), one);
  }
}

TEST(ContainerWriter, StoresOnlyTheSanitizedName) {
  // Directory parts are dropped, the characters < > : become underscores, and an empty name gets a
  // default.
  EXPECT_EQ(seal({'x'}, "../../etc/passwd").header().original_filename, "passwd");
  EXPECT_EQ(seal({'x'}, "a<b>c:d.txt").header().original_filename, "a_b_c_d.txt");
  EXPECT_EQ(seal({'x'}, "").header().original_filename, "file_001");
}

TEST(ContainerWriter, EachCallMakesANewKey) {
  const Bytes data = text_data(10'000);
  auto first = encrypt_file(data, "same.txt");
  auto second = encrypt_file(data, "same.txt");
  ASSERT_TRUE(first && second);
  // A key of its own for each call, so equal inputs give different files.
  EXPECT_FALSE(std::equal(first->file_key().bytes().begin(), first->file_key().bytes().end(),
                          second->file_key().bytes().begin()));
  EXPECT_NE(Bytes(first->file_bytes().begin(), first->file_bytes().end()),
            Bytes(second->file_bytes().begin(), second->file_bytes().end()));
  EXPECT_EQ(round_trip(std::move(*first)), data);
}

TEST(ContainerWriter, RefusesMoreThan4096Chunks) {
  // 4 GiB + 1 of address space that is never touched: the size alone decides.
  const std::size_t size = (std::size_t{4} << 30) + 1;
  // 4 GiB + 1 byte needs ceil(4,294,967,297 / 1,048,576) = 4097 chunks, one over 4096. The
  // read-only, unreserved mapping is never read, because the size is refused before any byte is
  // touched.
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto sealed = encrypt_file_with_key(fixed_key(1), ByteView(static_cast<std::uint8_t*>(map), size),
                                      "big.bin");
  munmap(map, size);
  ASSERT_FALSE(sealed);
  EXPECT_EQ(container_error_text(sealed.error()), "file too large: needs 4097 chunks (max 4096)");
}

// A container that cannot be held in memory is an error, never a crash.
TEST(ContainerWriter, AContainerThatCannotBeHeldIsAnError) {
  // The child process caps its address space at 16 MiB and then seals 48 MiB. Exit code 2 means
  // the cap failed, 1 means sealing succeeded, and 0 comes with the error on stderr.
  if (!can_limit_address_space()) GTEST_SKIP() << "the address space cannot be capped here";
  // A fresh process: memory that earlier tests freed would otherwise serve allocations beyond the
  // cap.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The input is built before the cap, in the parent, so only the container's own allocation
  // exceeds the cap.
  const Bytes data = png_data(std::size_t{48} << 20);
  // 48 frames of 1,048,576 + 32 bytes make 50,333,184 bytes. Adding 19 and the sealed header with
  // 48 hashes gives a size starting with 50337.
  EXPECT_EXIT(
      {
        if (!limit_address_space(std::size_t{16} << 20)) std::_Exit(2);
        auto sealed = encrypt_file_with_key(fixed_key(3), data, "big.png");
        if (sealed) std::_Exit(1);
        std::fprintf(stderr, "%s\n", container_error_text(sealed.error()).c_str());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^file too large: cannot hold a container of 50337[0-9]+ bytes in memory\n$");
}

TEST(ContainerWriter, BuildingBlocksMatchTheLayout) {
  const FileKey key = fixed_key(9);
  auto frame = seal_chunk(key, 0x01020304, Bytes{1, 2, 3});
  ASSERT_TRUE(frame);
  // 3 stored bytes + 32 = 35, and the index 0x01020304 is written big-endian as 1, 2, 3, 4.
  ASSERT_EQ(frame->size(), 35u);
  EXPECT_EQ(Bytes(frame->begin(), frame->begin() + 4), (Bytes{1, 2, 3, 4}));
  const Nonce nonce = derive_chunk_nonce(key.bytes(), 0x01020304);
  EXPECT_TRUE(std::equal(nonce.begin(), nonce.end(), frame->begin() + 4));

  InnerHeader h;
  h.compression_alg = "none";
  // The outer header announces 32 frame bytes, the size of one empty frame.
  auto outer = build_outer_header(0, serialize_inner_header(h).size() + 28, 32);
  ASSERT_TRUE(outer);
  auto sealed = seal_inner_header(key, *outer, h);
  ASSERT_TRUE(sealed);
  // seal_inner_header must equal sealing the serialized JSON directly, under the same outer
  // header.
  EXPECT_EQ(*sealed, seal_header_json(key, *outer, serialize_inner_header(h)));
}

}  // namespace
}  // namespace korvo
