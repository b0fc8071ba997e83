// Golden containers: fixed files that freeze the format. A container sealed today from the same key
// and text must come out byte for byte as the committed file, so any change to the nonce labels,
// the inner header's JSON or the layout fails here. These files are format constants: never
// regenerate them to make this test pass (KORVO_WRITE_GOLDEN=1 exists only to create new ones).
// The one exception is a change of the DEFLATE encoder, whose bytes only it decides: the gzip
// files were made anew when chunks came to be compressed with libdeflate, and every reader still
// opens the old ones (kept as *_zlib.korvo).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/container_reader.h"
#include "container/container_test_util.h"
#include "container/container_writer.h"
#include "crypto/aead.h"
#include "crypto/nonce.h"
#include "crypto/sha256.h"

namespace korvo {
namespace {

using namespace container_testing;

const std::string kDir = KORVO_CONTAINER_TESTDATA;

Bytes read_file(const std::string& name) {
  std::ifstream in(kDir + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

FileKey golden_key() {
  const Bytes bytes = bytes_of_hex(as_text(read_file("golden_key.hex")));
  EXPECT_EQ(bytes.size(), 32u);
  FileKey key;
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 32), key.mutable_bytes().begin());
  return key;
}

struct Golden {
  const char* container;
  const char* plaintext;  // nullptr: the empty file
  std::size_t size;       // when not 0, the plaintext file repeated and cut to this size
  const char* name;
  const char* alg;
  std::uint64_t chunks;
};
const Golden kGolden[] = {
    {"golden_text.korvo", "golden_text.txt", 0, "ghi chú.txt", "gzip", 1},
    {"golden_empty.korvo", nullptr, 0, "empty.txt", "none", 1},
    // Two frames, so the layout past the first frame and the lists' separators are frozen too.
    {"golden_two_chunks.korvo", "golden_text.txt", 1'048'576 + 1'000, "two chunks.txt", "gzip", 2},
};

// Made by the zlib encoder before; read only.
const Golden kOlderGolden[] = {
    {"golden_text_zlib.korvo", "golden_text.txt", 0, "ghi chú.txt", "gzip", 1},
    {"golden_two_chunks_zlib.korvo", "golden_text.txt", 1'048'576 + 1'000, "two chunks.txt", "gzip",
     2},
};

Bytes plaintext_of(const Golden& g) {
  if (g.plaintext == nullptr) return {};
  const Bytes text = read_file(g.plaintext);
  if (g.size == 0 || text.empty()) return text;
  Bytes out;
  while (out.size() < g.size) out.insert(out.end(), text.begin(), text.end());
  out.resize(g.size);
  return out;
}

TEST(GoldenContainer, SealingTheSameTextWithTheSameKeyGivesTheCommittedBytes) {
  const FileKey key = golden_key();
  for (const Golden& g : kGolden) {
    auto sealed = encrypt_file_with_key(key, plaintext_of(g), g.name);
    ASSERT_TRUE(sealed) << container_error_text(sealed.error());
    EXPECT_EQ(sealed->header().compression_alg, g.alg);
    EXPECT_EQ(sealed->header().chunk_count, g.chunks);
    const Bytes bytes = container_to_bytes(std::move(*sealed));
    if (std::getenv("KORVO_WRITE_GOLDEN") != nullptr) {
      std::ofstream(kDir + "/" + g.container, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    const Bytes golden = read_file(g.container);
    EXPECT_EQ(hex_of(bytes), hex_of(golden)) << g.container;
  }
}

TEST(GoldenContainer, DecryptsTheCommittedFiles) {
  const FileKey key = golden_key();
  std::vector<Golden> all(std::begin(kGolden), std::end(kGolden));
  all.insert(all.end(), std::begin(kOlderGolden), std::end(kOlderGolden));
  for (const Golden& g : all) {
    auto opened = decrypt_container(read_file(g.container), key);
    ASSERT_TRUE(opened) << g.container << ": " << container_error_text(opened.error());
    EXPECT_EQ(opened->plaintext, plaintext_of(g));
    EXPECT_EQ(opened->safe_name, g.name);
    EXPECT_EQ(opened->header.compression_alg, g.alg);
  }
}

TEST(GoldenContainer, TheEmptyFileSpelledOut) {
  // Every byte of the empty container accounted for, independently of the writer.
  const FileKey key = golden_key();
  const Bytes file = read_file("golden_empty.korvo");
  const ByteView view(file);
  const std::uint32_t inner_length = get_be32(file.data() + 7);
  ASSERT_EQ(file.size(), 19 + inner_length + 32);
  EXPECT_EQ(as_text(view.first(7)), std::string_view("KORVO\x01\x00", 7));
  EXPECT_EQ(get_be64(file.data() + 11), 32u);

  const ByteView sealed = view.subspan(19, inner_length);
  const Nonce header_nonce = derive_inner_header_nonce(key.bytes());
  ASSERT_TRUE(std::equal(header_nonce.begin(), header_nonce.end(), sealed.begin()));
  auto json = aead_open(key.bytes(), header_nonce, view.first(19), sealed.subspan(12));
  ASSERT_TRUE(json);
  const ByteView frame = view.subspan(19 + inner_length);
  EXPECT_EQ(as_text(*json),
            R"({"originalFilename":"empty.txt","originalMime":"application/octet-stream",)"
            R"("originalSize":0,"compressedSize":0,"chunkSize":1048576,"chunkCount":1,)"
            R"("compressionAlg":"none","ciphertextHashList":[")" +
                sha256_hex(frame) +
                R"("],"fileRootHash":)"
                R"("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",)"
                R"("chunkFrameSizes":[32]})");

  EXPECT_EQ(get_be32(frame.data()), 0u);
  const Nonce chunk_nonce = derive_chunk_nonce(key.bytes(), 0);
  EXPECT_TRUE(std::equal(chunk_nonce.begin(), chunk_nonce.end(), frame.begin() + 4));
  EXPECT_TRUE(aead_open(key.bytes(), chunk_nonce, frame.first(4), frame.subspan(16)));
}

}  // namespace
}  // namespace korvo
