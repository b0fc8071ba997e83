/*
 * Checks seal_stream against the in-memory writer and checks how it reports failures. The first
 * test seals each case with encrypt_file_with_key. It then streams the same data through
 * MemorySource and MemorySink on one, three and a size-chosen number of workers, and requires the
 * same header, size and bytes. The second test writes to a real temporary file through FdSink,
 * using inputs whose frames must move after the headers, and decrypts the result. The third wraps
 * the memory source and sink so they fail past an offset, and checks which stage the error names.
 */
#include "container/stream_sealer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "base/positional_io.h"
#include "container/container_format.h"
#include "container/container_reader.h"
#include "container/container_test_util.h"
#include "container/container_writer.h"

namespace korvo {
namespace {

using namespace container_testing;

// The cases treat this as one chunk: sizes are multiples of it plus a few odd bytes, so the last
// chunk is partial.
constexpr std::size_t kMiB = 1 << 20;

// Takes `a` by value so the result grows in its buffer; callers pass a temporary, so no copy is
// made.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Chunk 0 random but for a run of zeros, so that it compresses to just under 97 % with a
// seven-digit frame size, followed by text whose frames have six digits.
Bytes barely_compressible_then_text(std::size_t size) {
  Bytes first = noise_data(kMiB, 7);
  std::memset(first.data(), 0, 45'000);
  // The text fills the rest, so `size` must be at least kMiB or the subtraction wraps.
  return concat(std::move(first), text_data(size - kMiB));
}

// One input for the sealer: a label for failure messages, the plaintext, and the name sealed into
// the container.
struct SealCase {
  const char* what;
  Bytes data;
  const char* name;
};

// Covers the empty file, a single partial chunk, and several chunks with a short tail (3 MiB + 777
// is three full chunks and 777 bytes). It also covers an exact two-chunk multiple and the two
// mixes whose guessed gap is wrong.
std::vector<SealCase> seal_cases() {
  return {
      {"empty", {}, "empty.txt"},
      {"short text stays plain", text_data(12), "a.txt"},
      {"text of one chunk", text_data(1000), "a.txt"},
      {"text of several chunks", text_data(3 * kMiB + 777), "log.txt"},
      {"noise of several chunks", noise_data(2 * kMiB + 5), "blob"},
      {"an image of exactly two chunks", png_data(2 * kMiB), "a.png"},
      // The frames' place is guessed from chunk 0, wrongly: they move towards the end...
      {"text then noise", concat(text_data(kMiB), noise_data(2 * kMiB + 10)), "mixed.log"},
      // ... and towards the start.
      {"barely compressible then text", barely_compressible_then_text(3 * kMiB + 3), "x.log"},
  };
}

// The streaming sealer gives the bytes of the in-memory writer, on any number of threads.
TEST(StreamSealer, GivesTheBytesOfTheInMemoryWriter) {
  // Both the writer and the sealer get this key, which is what makes a byte-for-byte comparison
  // meaningful.
  const FileKey key = fixed_key(3);
  for (const SealCase& c : seal_cases()) {
    auto expected = encrypt_file_with_key(key, c.data, c.name);
    ASSERT_TRUE(expected) << c.what;
    // Copied before container_to_bytes consumes the container.
    const InnerHeader expected_header = expected->header();
    const Bytes expected_bytes = container_to_bytes(std::move(*expected));
    // 0 lets seal_stream pick the worker count from the size, so the automatic choice is compared
    // too.
    for (const unsigned workers : {1u, 3u, 0u}) {
      // A fresh source and sink for each worker count, so output left by an earlier run cannot
      // pass the comparison.
      MemorySource source(c.data);
      MemorySink sink;
      auto sealed = seal_stream(key, c.data.size(), c.name, source, sink, workers);
      ASSERT_TRUE(sealed) << c.what << ": " << container_error_text(sealed.error().error);
      EXPECT_EQ(sealed->header, expected_header) << c.what;
      EXPECT_EQ(sealed->file_size, expected_bytes.size()) << c.what;
      const Bytes bytes = sink.take();
      // EXPECT_TRUE on == instead of EXPECT_EQ keeps gtest from printing megabytes of bytes on a
      // mismatch.
      EXPECT_TRUE(bytes == expected_bytes) << c.what << " on " << workers << " workers";
    }
  }
}

// Uses the two inputs whose guessed gap is too small and too large, so FdSink must shift frames
// both ways on a real descriptor.
TEST(StreamSealer, MovesFramesWithinAFile) {
  const FileKey key = fixed_key(4);
  for (const Bytes& data : {concat(text_data(kMiB), noise_data(2 * kMiB + 10)),
                            barely_compressible_then_text(3 * kMiB + 3)}) {
    // The descriptor is read directly with pread; the FILE itself is never written through.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    MemorySource source(data);
    FdSink sink(fileno(file));
    auto sealed = seal_stream(key, data.size(), "mixed.log", source, sink);
    ASSERT_TRUE(sealed);
    // Asks for one byte more than the sealed size: getting back exactly file_size proves the file
    // ends there, with nothing stale left after a move towards the start.
    Bytes written(sealed->file_size + 1);
    ASSERT_EQ(::pread(fileno(file), written.data(), written.size(), 0),
              static_cast<ssize_t>(sealed->file_size));  // nothing left past the end
    // Drops the spare byte so decrypt_container sees just the container.
    written.pop_back();
    std::fclose(file);
    // Decrypting, rather than comparing with the writer, checks that the moved frames still form a
    // readable container.
    auto opened = decrypt_container(written, key);
    ASSERT_TRUE(opened) << container_error_text(opened.error());
    EXPECT_TRUE(opened->plaintext == data);
  }
}

// Fails reads or writes from a given offset on.
class FailingSource final : public ByteSource {
 public:
  // Any read ending past `fail_from` fails with EIO; reads below it pass through to the memory
  // source.
  FailingSource(ByteView bytes, std::uint64_t fail_from) : inner_(bytes), fail_from_(fail_from) {}
  Result<void, OsError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset + out.size() > fail_from_) return make_unexpected(os_error_from(EIO));
    return inner_.read_at(offset, out);
  }

 private:
  MemorySource inner_;
  std::uint64_t fail_from_;
};

// Fails any write ending past `fail_from` with ENOSPC; moves and truncation pass through
// unchecked, so only writing can fail.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(std::uint64_t fail_from) : fail_from_(fail_from) {}
  Result<void, OsError> write_at(std::uint64_t offset, ByteView bytes) override {
    if (offset + bytes.size() > fail_from_) return make_unexpected(os_error_from(ENOSPC));
    return inner_.write_at(offset, bytes);
  }
  Result<void, OsError> move(std::uint64_t from, std::uint64_t to, std::uint64_t n) override {
    return inner_.move(from, to, n);
  }
  Result<void, OsError> truncate(std::uint64_t size) override { return inner_.truncate(size); }

 private:
  MemorySink inner_;
  std::uint64_t fail_from_;
};

TEST(StreamSealer, SaysWhetherReadingWritingOrTheContainerFailed) {
  const FileKey key = fixed_key(5);
  // Both incompressible and compressible input must report the failing stage the same way, on one
  // worker and on several.
  for (const Bytes& data : {noise_data(5 * kMiB), text_data(5 * kMiB)}) {
    for (const unsigned workers : {1u, 4u}) {
      // Reading fails from 3 MiB on, after the first chunks have been read, so the error comes
      // from the middle of the stream.
      FailingSource bad_source(data, 3 * kMiB);
      MemorySink sink;
      auto read = seal_stream(key, data.size(), "f", bad_source, sink, workers);
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().stage, StreamStage::kSource);
      EXPECT_EQ(read.error().error.io.code, EIO);

      MemorySource source(data);
      // Writing fails past 100'000 bytes, early in the output, well before the 5 MiB of frames are
      // complete.
      FailingSink bad_sink(100'000);
      auto written = seal_stream(key, data.size(), "f", source, bad_sink, workers);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().stage, StreamStage::kSink);
      EXPECT_EQ(written.error().error.io.code, ENOSPC);
    }
  }
  // The stage is kContainer, not kSource, so the size is refused before any read of this empty
  // source.
  MemorySource source(ByteView{});
  MemorySink sink;
  auto too_large = seal_stream(key, kMaxWriterPlaintext + 1, "f", source, sink);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().stage, StreamStage::kContainer);
  // The message is encrypt_file's, as the sealer promises the same container errors.
  EXPECT_EQ(container_error_text(too_large.error().error),
            "file too large: needs 4097 chunks (max 4096)");
}

}  // namespace
}  // namespace korvo
