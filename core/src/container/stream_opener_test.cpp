/*
 * Tests open_stream with in-memory sources and sinks: the plaintext and name for a text container
 * and an image container, agreement with decrypt_container's error text over many damaged files,
 * the order between container faults and sink failures, and the plaintext limit. The fixture seals
 * both inputs under one key and splits each container into pieces that a case can alter and join
 * again.
 */
#include "container/stream_opener.h"

#include <gtest/gtest.h>

#include <functional>

#include "container/container_reader.h"
#include "container/container_test_util.h"

namespace korvo {
namespace {

using namespace container_testing;

// What open_stream gives for `file`: "" and the plaintext, or the error text.
struct Streamed {
  std::string error;
  Bytes plaintext;
  StreamStage stage = StreamStage::kContainer;
};

// With a caller's sink the returned plaintext is empty, because only the internal MemorySink is
// taken.
Streamed stream_open(const Bytes& file, const FileKey& key, ByteSink* sink = nullptr,
                     std::uint64_t max_plaintext = kMaxInMemoryPlaintext) {
  MemorySource source(file);
  MemorySink memory;
  if (sink == nullptr) sink = &memory;
  auto opened = open_stream(source, file.size(), key, sink, max_plaintext);
  // A failure keeps its text and stage; success keeps the default stage.
  if (!opened) return {container_error_text(opened.error().error), {}, opened.error().stage};
  return {"", memory.take()};
}

std::string whole_open(const Bytes& file, const FileKey& key) {
  auto opened = decrypt_container(file, key);
  return opened ? "" : container_error_text(opened.error());
}

class StreamOpenerTest : public ::testing::Test {
 protected:
  const FileKey key_ = fixed_key(60);
  const Bytes text_ = text_data(2'500'000);
  const Bytes image_ = png_data(3'200'000);
  Pieces gzip_ = split(*encrypt_file_with_key(key_, text_, "notes.txt"));
  Pieces plain_ = split(*encrypt_file_with_key(key_, image_, "photo.png"));
};

TEST_F(StreamOpenerTest, WritesThePlaintextAndNamesTheFile) {
  for (const auto& [pieces, data, name] :
       {std::tuple{&gzip_, &text_, "notes.txt"}, std::tuple{&plain_, &image_, "photo.png"}}) {
    const Bytes file = pieces->join();
    MemorySource source(file);
    MemorySink sink;
    auto opened = open_stream(source, file.size(), key_, &sink);
    ASSERT_TRUE(opened) << container_error_text(opened.error().error);
    EXPECT_EQ(opened->safe_name, name);
    // The header read back must equal the one the pieces were built with.
    EXPECT_EQ(opened->header, pieces->header());
    EXPECT_TRUE(sink.take() == *data);
  }
  // An empty plaintext must still open without error.
  const Bytes empty = container_to_bytes(*encrypt_file_with_key(key_, {}, "empty"));
  EXPECT_EQ(stream_open(empty, key_).error, "");
}

// Whatever is wrong with a file, the streaming reader names the fault the whole-file reader names.
TEST_F(StreamOpenerTest, ReportsWhatTheWholeFileReaderReports) {
  // Flips one bit at each (frame, offset) pair, then calls rehash on the pieces with the key.
  auto frames = [this](std::vector<std::pair<std::size_t, std::size_t>> flips) {
    return [this, flips](Pieces& p) {
      for (const auto& [frame, at] : flips) p.frames[frame][at] ^= 1;
      p.rehash(key_);
    };
  };
  // Cases: intact, 18 bytes of outer header, one byte short, one byte extra, bad magic, a sealed
  // header byte flipped, frames flipped, and a wrong root hash.
  const std::function<Bytes(Pieces)> cases[] = {
      [](Pieces p) { return p.join(); },
      [](Pieces p) { return Bytes(p.outer.begin(), p.outer.begin() + 18); },
      [](Pieces p) {
        Bytes b = p.join();
        b.pop_back();
        return b;
      },
      [](Pieces p) {
        Bytes b = p.join();
        b.push_back(0);
        return b;
      },
      [](Pieces p) {
        p.outer[0] = 'X';
        return p.join();
      },
      [](Pieces p) {
        p.sealed_header[30] ^= 1;
        return p.join();
      },
      [&](Pieces p) {
        // Two frames damaged: both readers must name the same chunk.
        frames({{1, 20}, {2, 20}})(p);
        return p.join();
      },
      [&](Pieces p) {
        // Pairs listed with the later chunk first; the reported fault must still match the
        // whole-file reader.
        frames({{2, 20}, {0, 3}})(p);
        return p.join();
      },
      [](Pieces p) {
        // A flipped bit with no rehash, reported as a ciphertext hash mismatch in a test below.
        p.frames[2][40] ^= 1;
        return p.join();
      },
      [this](Pieces p) {
        // Only the root hash is altered and the header resealed, so every chunk checks out and the
        // final root comparison fails.
        InnerHeader h = p.header();
        h.file_root_hash[0] ^= 1;
        p.set_header(h).reseal(key_);
        return p.join();
      },
  };
  for (const Pieces* base : {&gzip_, &plain_}) {
    for (const auto& make : cases) {
      const Bytes file = make(*base);
      EXPECT_EQ(stream_open(file, key_).error, whole_open(file, key_));
    }
    // A wrong key already fails at the inner header.
    EXPECT_EQ(stream_open(base->join(), fixed_key(1)).error, "inner header authentication failed");
  }
}

class FailingSink final : public ByteSink {
 public:
  // Every write fails with ENOSPC; move and truncate succeed.
  Result<void, OsError> write_at(std::uint64_t, ByteView) override {
    return make_unexpected(os_error_from(ENOSPC));
  }
  Result<void, OsError> move(std::uint64_t, std::uint64_t, std::uint64_t) override { return {}; }
  Result<void, OsError> truncate(std::uint64_t) override { return {}; }
};

// A write that fails is reported only for a container that checks out: a damaged one is reported
// as damaged, as if its plaintext were written after the checks.
TEST_F(StreamOpenerTest, TheContainersOwnFaultComesBeforeAFailedWrite) {
  FailingSink full;
  const Streamed failed = stream_open(plain_.join(), key_, &full);
  EXPECT_EQ(failed.stage, StreamStage::kSink);
  // ENOSPC is error 28 here, and its text comes from the system.
  EXPECT_EQ(failed.error, "I/O error: No space left on device (os error 28)");

  Pieces damaged = plain_;
  // The same damage as in the earlier case: the container fault wins over the sink failure.
  damaged.frames[2][40] ^= 1;
  const Streamed both = stream_open(damaged.join(), key_, &full);
  EXPECT_EQ(both.stage, StreamStage::kContainer);
  EXPECT_EQ(both.error, "chunk 2 ciphertext hash mismatch");
}

TEST_F(StreamOpenerTest, RefusesAPlaintextOverTheLimitBeforeOpeningAFrame) {
  // A limit one below the plaintext size refuses it and a limit equal to it passes, so only a
  // larger plaintext is refused.
  EXPECT_EQ(stream_open(gzip_.join(), key_, nullptr, text_.size() - 1).error,
            "file too large: plaintext of 2500000 bytes exceeds the in-memory limit of 2499999 "
            "bytes");
  EXPECT_EQ(stream_open(gzip_.join(), key_, nullptr, text_.size()).error, "");
}

}  // namespace
}  // namespace korvo
