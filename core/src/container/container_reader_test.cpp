#include "container/container_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "container/chunk_decoder.h"
#include "container/container_format.h"
#include "container/container_test_util.h"
#include "container/gzip.h"
#include "crypto/sha256.h"

namespace korvo {
namespace {

using namespace container_testing;

std::string decrypt_text(const Bytes& file, const FileKey& key) {
  auto opened = decrypt_container(file, key);
  return opened ? "" : container_error_text(opened.error());
}

// A three-chunk container of each kind under one key, taken apart so tests can change a piece.
class ContainerReaderTest : public ::testing::Test {
 protected:
  const FileKey key_ = fixed_key(40);
  const Bytes text_ = text_data(2'500'000);  // gzip
  const Bytes image_ = png_data(2'200'000);  // none
  Pieces gzip_ = split(*encrypt_file_with_key(key_, text_, "notes.txt"));
  Pieces plain_ = split(*encrypt_file_with_key(key_, image_, "photo.png"));

  // The result of decrypting `pieces` after `mutate` changed them.
  std::string after(Pieces pieces, const std::function<void(Pieces&)>& mutate) {
    mutate(pieces);
    return decrypt_text(pieces.join(), key_);
  }
  std::function<void(Pieces&)> with_header(std::function<void(InnerHeader&)> change) {
    return [this, change](Pieces& p) {
      InnerHeader h = p.header();
      change(h);
      p.set_header(h).reseal(key_);
    };
  }
};

TEST_F(ContainerReaderTest, DecryptsWhatTheWriterWrote) {
  for (const auto& [pieces, data, name, mime] :
       {std::tuple{&gzip_, &text_, "notes.txt", "text/plain"},
        std::tuple{&plain_, &image_, "photo.png", "image/png"}}) {
    auto opened = decrypt_container(pieces->join(), key_);
    ASSERT_TRUE(opened) << container_error_text(opened.error());
    EXPECT_EQ(opened->plaintext, *data);
    EXPECT_EQ(opened->header, pieces->header());
    EXPECT_EQ(opened->safe_name, name);
    EXPECT_EQ(opened->mime, mime);
    EXPECT_FALSE(opened->executable);
  }
}

TEST_F(ContainerReaderTest, OuterAndLengthFaults) {
  const std::string inv = "invalid header: ";
  struct Case {
    const char* what;
    std::function<void(Pieces&)> mutate;
    std::string text;
  } cases[] = {
      {"18 bytes",
       [](Pieces& p) {
         p.outer.resize(18);
         p.sealed_header.clear();
         p.frames.clear();
       },
       "truncated .korvo container"},
      {"one byte short", [](Pieces& p) { p.frames.back().pop_back(); },
       "truncated .korvo container"},
      {"one byte more", [](Pieces& p) { p.frames.back().push_back(0); },
       "trailing bytes after last chunk"},
      {"magic", [](Pieces& p) { p.outer[0] = 'k'; }, "invalid .korvo magic"},
      {"version 2", [](Pieces& p) { p.outer[5] = 2; }, "unsupported .korvo version: 2"},
      {"flags 2", [](Pieces& p) { p.outer[6] = 2; }, "reserved outer header flags must be zero"},
      {"inner length 29", [](Pieces& p) { put_be32(p.outer.data() + 7, 29); },
       inv + "invalid innerHeaderLength"},
      {"total 17,448,304,641", [](Pieces& p) { put_be64(p.outer.data() + 11, 17'448'304'641); },
       inv + "invalid totalEncryptedSize"},
      // Sizes are checked before anything is authenticated.
      {"one byte short, with a bad tag",
       [](Pieces& p) {
         p.sealed_header.back() ^= 1;
         p.frames.back().pop_back();
       },
       "truncated .korvo container"},
  };
  for (const auto& c : cases) EXPECT_EQ(after(gzip_, c.mutate), c.text) << c.what;
}

TEST_F(ContainerReaderTest, InnerHeaderAuthentication) {
  const std::string auth = "inner header authentication failed";
  EXPECT_EQ(decrypt_text(gzip_.join(), fixed_key(41)), auth);
  EXPECT_EQ(after(gzip_, [](Pieces& p) { p.sealed_header[0] ^= 1; }), auth);      // nonce
  EXPECT_EQ(after(gzip_, [](Pieces& p) { p.sealed_header[20] ^= 1; }), auth);     // ciphertext
  EXPECT_EQ(after(gzip_, [](Pieces& p) { p.sealed_header.back() ^= 1; }), auth);  // tag
  // The outer header is the associated data: flags 0 on a gzip container fails here, before the
  // header's own flags check could.
  EXPECT_EQ(after(gzip_, [](Pieces& p) { p.outer[6] = 0; }), auth);

  auto header = open_inner_header(key_, gzip_.outer, ByteView(gzip_.sealed_header).first(100));
  ASSERT_FALSE(header);
  EXPECT_EQ(container_error_text(header.error()), "invalid header: innerHeader length mismatch");
  // The length mismatch comes before the key is used at all.
  header = open_inner_header(fixed_key(41), gzip_.outer, ByteView(gzip_.sealed_header).first(100));
  EXPECT_EQ(container_error_text(header.error()), "invalid header: innerHeader length mismatch");
}

TEST_F(ContainerReaderTest, AuthenticatedHeaderFaults) {
  const std::string inv = "invalid header: ";
  auto json = [this](std::string text) {
    return [this, text](Pieces& p) {
      p.json = text;
      p.reseal(key_);
    };
  };
  struct Case {
    const char* what;
    std::function<void(Pieces&)> mutate;
    std::string text;
  } cases[] = {
      {"not JSON", json("{\"originalFilename\""), inv + "inner header invalid JSON"},
      {"two bytes of JSON", json("{}"), inv + "inner header invalid JSON"},
      {"trailing text", json(gzip_.json + " x"), inv + "inner header invalid JSON"},
      {"unknown member is skipped", json("{\"zz\":[1,{\"a\":null}]," + gzip_.json.substr(1)), ""},
      {"gzip spelt in capitals", with_header([](InnerHeader& h) { h.compression_alg = "GZIP"; }),
       inv + "unknown compressionAlg"},
      {"chunk count", with_header([](InnerHeader& h) { h.chunk_count = 4; }),
       "chunk count out of range or inconsistent"},
      {"frame sizes", with_header([](InnerHeader& h) { h.chunk_frame_sizes[0] += 1; }),
       inv + "compressedSize mismatch"},
      {"root hash in capitals", with_header([](InnerHeader& h) {
         for (auto& c : h.file_root_hash) c = static_cast<char>(std::toupper(c));
       }),
       inv + "invalid fileRootHash"},
  };
  for (const auto& c : cases) EXPECT_EQ(after(gzip_, c.mutate), c.text) << c.what;
  EXPECT_EQ(after(plain_,
                  [this](Pieces& p) {
                    p.outer[6] = 1;
                    p.reseal(key_);
                  }),
            inv + "outer flags disagree with compressionAlg");
}

TEST_F(ContainerReaderTest, FrameFaultsNameTheirChunk) {
  // Rewrites frame `i` and then lists its new hash and size in the header.
  auto frame = [this](std::size_t i, std::function<void(Bytes&)> change) {
    return [this, i, change](Pieces& p) {
      change(p.frames[i]);
      p.rehash(key_);
    };
  };
  struct Case {
    const char* what;
    std::function<void(Pieces&)> mutate;
    std::string text;
  } cases[] = {
      {"byte flipped, hash not updated", [](Pieces& p) { p.frames[1][100] ^= 1; },
       "chunk 1 ciphertext hash mismatch"},
      {"index", frame(2, [](Bytes& f) { f[3] = 7; }), "chunk 2 index mismatch"},
      {"nonce", frame(1, [](Bytes& f) { f[4] ^= 1; }), "chunk 1 nonce mismatch"},
      {"ciphertext", frame(0, [](Bytes& f) { f[16] ^= 1; }),
       "chunk 0 AES-GCM authentication failed"},
      {"tag", frame(2, [](Bytes& f) { f.back() ^= 1; }), "chunk 2 AES-GCM authentication failed"},
      {"index and nonce",
       frame(1,
             [](Bytes& f) {
               f[3] = 9;
               f[4] ^= 1;
             }),
       "chunk 1 index mismatch"},
      {"root hash", with_header([](InnerHeader& h) { h.file_root_hash = std::string(64, '0'); }),
       "reassembled file does not match fileRootHash"},
  };
  for (const auto& c : cases) EXPECT_EQ(after(gzip_, c.mutate), c.text) << c.what;

  // Frames out of order: the whole-file reader cuts frames by the listed sizes, so the hash is
  // what fails, before the index is looked at.
  EXPECT_EQ(after(plain_, [](Pieces& p) { std::swap(p.frames[0], p.frames[1]); }),
            "chunk 0 ciphertext hash mismatch");
  EXPECT_EQ(after(plain_, [](Pieces& p) { std::swap(p.frames[0], p.frames[2]); }),
            "chunk 0 ciphertext hash mismatch");
  Pieces swapped = gzip_;
  std::swap(swapped.frames[0], swapped.frames[1]);
  swapped.rehash(key_);
  EXPECT_EQ(decrypt_text(swapped.join(), key_), "chunk 0 index mismatch");
}

// The whole-file reader opens frames on several threads; whatever the faults, it reports what a
// ChunkDecoder fed the same frames one by one reports.
TEST_F(ContainerReaderTest, ReportsWhatTheStreamingDecoderReports) {
  auto streamed = [this](const Pieces& p) -> std::string {
    auto header = open_inner_header(key_, p.outer, p.sealed_header);
    if (!header) return container_error_text(header.error());
    ChunkDecoder decoder(*header, key_);
    for (const Bytes& frame : p.frames) {
      auto chunk = decode_chunk(decoder, frame);
      if (!chunk) return container_error_text(chunk.error());
    }
    auto finished = finish_decoder(decoder);
    return finished ? "" : container_error_text(finished.error());
  };
  auto frames = [this](std::vector<std::pair<std::size_t, std::size_t>> flips) {
    return [this, flips](Pieces& p) {
      for (const auto& [frame, at] : flips) p.frames[frame][at] ^= 1;
      p.rehash(key_);
    };
  };
  const std::function<void(Pieces&)> cases[] = {
      [](Pieces&) {},
      frames({{1, 20}, {2, 20}}),               // two bad tags: chunk 1
      frames({{2, 20}, {0, 3}}),                // index of 0 and tag of 2: chunk 0
      frames({{2, 5}}),                         // nonce of the last
      [](Pieces& p) { p.frames[2][40] ^= 1; },  // hash of the last
      with_header([](InnerHeader& h) { h.file_root_hash[0] ^= 1; }),
  };
  for (const Pieces* base : {&gzip_, &plain_}) {
    for (const auto& mutate : cases) {
      Pieces p = *base;
      mutate(p);
      EXPECT_EQ(decrypt_text(p.join(), key_), streamed(p));
    }
  }
  Pieces two = plain_;
  frames({{1, 20}, {2, 20}})(two);
  EXPECT_EQ(decrypt_text(two.join(), key_), "chunk 1 AES-GCM authentication failed");
}

// Three gzip chunks of 1 KiB chunkSize; the last expected to hold 10 bytes.
class GzipChunkTest : public ::testing::Test {
 protected:
  const FileKey key_ = fixed_key(50);
  Pieces with_last(const Bytes& last_stored, std::uint64_t original_size = 2'058) {
    InnerHeader h;
    h.original_filename = "x.txt";
    h.original_mime = "text/plain";
    h.original_size = original_size;
    h.chunk_size = 1'024;
    h.compression_alg = "gzip";
    h.file_root_hash = sha256_hex(plain());
    const Bytes block(1'024, 'a');
    return assemble(key_, h, {*gzip_chunk(block), *gzip_chunk(block), last_stored});
  }
  static Bytes plain() {
    Bytes b(2'048, 'a');
    b.insert(b.end(), 10, 'z');
    return b;
  }
  std::string result(const Pieces& p) { return decrypt_text(p.join(), key_); }
};

TEST_F(GzipChunkTest, LastChunkMustInflateToExactlyItsSize) {
  EXPECT_EQ(result(with_last(*gzip_chunk(Bytes(10, 'z')))), "");
  EXPECT_EQ(result(with_last(*gzip_chunk(Bytes(11, 'z')))),
            "decompression exceeded safety limit (zip bomb?)");
  EXPECT_EQ(result(with_last(*gzip_chunk(Bytes(9, 'z')))), "chunk 2 decoded size mismatch");
  EXPECT_EQ(result(with_last(Bytes{'n', 'o', 't', ' ', 'g', 'z'})),
            "decompression failed: unexpected end of file");
  EXPECT_EQ(result(with_last(Bytes(12, 'x'))), "decompression failed: invalid gzip header");
  Bytes bad_crc = *gzip_chunk(Bytes(10, 'z'));
  bad_crc[bad_crc.size() - 5] ^= 1;
  EXPECT_EQ(result(with_last(bad_crc)),
            "decompression failed: corrupt gzip stream does not have a matching checksum");
}

TEST_F(GzipChunkTest, AFullChunkIsBoundByTheChunkSize) {
  // Chunk 0 inflating to 2 KiB where 1 KiB is due stops at the bound.
  InnerHeader h;
  h.original_filename = "x";
  h.original_size = 2'048;
  h.chunk_size = 1'024;
  h.compression_alg = "gzip";
  h.file_root_hash = std::string(64, '0');
  const Pieces p =
      assemble(key_, h, {*gzip_chunk(Bytes(2'048, 'a')), *gzip_chunk(Bytes(1'024, 'a'))});
  EXPECT_EQ(result(p), "decompression exceeded safety limit (zip bomb?)");
}

TEST(DecryptedFile, TypeAndExecutableComeFromNameAndContentNotTheStoredMime) {
  const FileKey key = fixed_key(60);
  struct Case {
    const char* name;
    Bytes content;
    const char* mime;
    bool executable;
  } cases[] = {
      {"setup.exe", text_data(100), "text/plain", true},
      {"readme.txt", Bytes{'M', 'Z', 0x90, 0}, "application/x-msdownload", true},
      {"tool", Bytes{0x7f, 'E', 'L', 'F', 2}, "application/x-elf", true},
      {"notes.txt", text_data(100), "text/plain", false},
      {"C:\\Users\\x\\page.HTML", text_data(10), "text/plain", true},
  };
  for (const auto& c : cases) {
    EncryptedContainer sealed = *encrypt_file_with_key(key, c.content, c.name);
    Pieces p = split(sealed);
    InnerHeader h = p.header();
    h.original_mime = "image/png";  // a lie: the reader sniffs for itself
    p.set_header(h).reseal(key);
    auto opened = decrypt_container(p.join(), key);
    ASSERT_TRUE(opened) << container_error_text(opened.error());
    EXPECT_EQ(opened->mime, c.mime) << c.name;
    EXPECT_EQ(opened->executable, c.executable) << c.name;
    EXPECT_EQ(opened->header.original_mime, "image/png");
  }
}

// The whole-file reader holds the plaintext in memory, so it refuses a header that announces more
// than kMaxInMemoryPlaintext before it allocates or inflates anything.
class InMemoryBoundTest : public ::testing::Test {
 protected:
  const FileKey key_ = fixed_key(70);
  static constexpr std::uint64_t kChunk = 4'194'304;

  // A gzip container announcing `size` bytes in 4 MiB chunks whose frames are 32 bytes of
  // nothing: the size check must come before any frame is looked at.
  Bytes announcing(std::uint64_t size) {
    InnerHeader h;
    h.original_filename = "bomb.bin";
    h.original_size = size;
    h.chunk_size = kChunk;
    h.compression_alg = "gzip";
    h.file_root_hash = std::string(64, '0');
    const std::size_t count = static_cast<std::size_t>((size + kChunk - 1) / kChunk);
    Pieces p = assemble(key_, h, std::vector<Bytes>(count, Bytes{}));
    for (Bytes& f : p.frames) f.assign(32, 0xee);  // hashes now wrong, sizes still right
    return p.join();
  }

  // A sound gzip container of `chunks` chunks of 4 MiB of zeros, about 4 KB a chunk.
  Bytes zeros(std::size_t chunks) {
    const Bytes zero_chunk(kChunk, 0);
    Sha256 root;
    for (std::size_t i = 0; i < chunks; ++i) root.update(zero_chunk);
    InnerHeader h;
    h.original_filename = "zeros.bin";
    h.original_size = chunks * kChunk;
    h.chunk_size = kChunk;
    h.compression_alg = "gzip";
    h.file_root_hash = hex32(root.finish());
    return assemble(key_, h, std::vector<Bytes>(chunks, *gzip_chunk(zero_chunk))).join();
  }
};

TEST_F(InMemoryBoundTest, RefusesOnePastTheBoundAndAcceptsTheBoundItself) {
  EXPECT_EQ(kMaxInMemoryPlaintext, 536'870'912u);
  EXPECT_EQ(decrypt_text(announcing(kMaxInMemoryPlaintext + 1), key_),
            "file too large: plaintext of 536870913 bytes exceeds the in-memory limit of "
            "536870912 bytes");
  // At the bound the reader goes on to the frames (here: a hash mismatch on chunk 0).
  EXPECT_EQ(decrypt_text(announcing(kMaxInMemoryPlaintext), key_),
            "chunk 0 ciphertext hash mismatch");
}

TEST_F(InMemoryBoundTest, ARealBombIsRefusedUpFront) {
  // 129 chunks of 4 MiB of zeros: 516 MiB of plaintext in a container of about 530 KB.
  const Bytes file = zeros(129);
  EXPECT_LT(file.size(), 1'000'000u);
  EXPECT_EQ(decrypt_text(file, key_),
            "file too large: plaintext of 541065216 bytes exceeds the in-memory limit of "
            "536870912 bytes");

  // The same under the bound decodes: 4 MiB chunks are read as readily as 1 MiB ones.
  auto opened = decrypt_container(zeros(8), key_);
  ASSERT_TRUE(opened) << container_error_text(opened.error());
  EXPECT_EQ(opened->plaintext.size(), 8 * kChunk);
}

// A plaintext that passes the bound but cannot be allocated is an error, never a crash.
TEST_F(InMemoryBoundTest, APlaintextThatCannotBeHeldIsAnError) {
  if (!can_limit_address_space()) GTEST_SKIP() << "the address space cannot be capped here";
  // A fresh process: memory that earlier tests freed would otherwise serve allocations beyond the
  // cap.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Bytes file = zeros(64);  // 256 MiB in a file of about 270 KB
  EXPECT_EXIT(
      {
        if (!limit_address_space(std::size_t{64} << 20)) std::_Exit(2);
        const std::string text = decrypt_text(file, key_);
        std::fprintf(stderr, "%s\n", text.c_str());
        std::_Exit(text.empty() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0),
      "file too large: cannot hold a plaintext of 268435456 bytes in memory");
}

// Whatever allocation fails, the reader answers with an error: with the address space capped
// at every step from nothing to enough, each call returns, and the last ones decrypt.
TEST(ContainerReaderMemory, EveryAllocationFailureIsAnError) {
  if (!can_limit_address_space()) GTEST_SKIP() << "the address space cannot be capped here";
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, as above
  const FileKey key = fixed_key(80);
  // 4,096 chunks of 1 KiB: the bookkeeping per chunk weighs as much as the plaintext.
  InnerHeader h;
  h.original_filename = "many.txt";
  h.original_size = 4'096 * 1'024;
  h.chunk_size = 1'024;
  h.compression_alg = "gzip";
  const Bytes plain = text_data(static_cast<std::size_t>(h.original_size));
  h.file_root_hash = sha256_hex(plain);
  std::vector<Bytes> stored;
  for (std::size_t i = 0; i < 4'096; ++i) {
    stored.push_back(*gzip_chunk(ByteView(plain).subspan(i * 1'024, 1'024)));
  }
  const Bytes file = assemble(key, h, stored).join();
  EXPECT_EXIT(
      {
        bool decrypted = false;
        for (std::size_t headroom = 0; headroom <= (std::size_t{6} << 20); headroom += 32 << 10) {
          if (!limit_address_space(headroom)) std::_Exit(2);
          decrypted = decrypt_container(file, key).has_value();
        }
        std::_Exit(decrypted ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvo
