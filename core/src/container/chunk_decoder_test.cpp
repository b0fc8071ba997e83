/*
 * Tests ChunkDecoder on containers built by the test helpers. A fixture splits a four-chunk
 * container into its outer part, sealed header and frames, and opens the inner header with the
 * same key. The tests stream chunks and check the results, and check that failed calls leave the
 * decoder and the output unchanged. They also check the point at which a decoder counts as
 * finished, that the decoder holds its own copies, and the order in which one frame's checks fail.
 */
#include "container/chunk_decoder.h"

#include <gtest/gtest.h>

#include "container/container_reader.h"
#include "container/container_test_util.h"

namespace korvo {
namespace {

using namespace container_testing;

// Success maps to an empty string, so EXPECT_EQ(..., "") checks for success and prints the error
// text when it fails.
std::string text_of(const Result<void, ContainerError>& r) {
  return r ? "" : container_error_text(r.error());
}
std::string text_of(const Result<Bytes, ContainerError>& r) {
  return r ? "" : container_error_text(r.error());
}

// A four-chunk gzip container, opened for streaming.
class ChunkDecoderTest : public ::testing::Test {
 protected:
  const FileKey key_ = fixed_key(30);
  const Bytes data_ = text_data(3'500'000);
  const Pieces pieces_ = split(*encrypt_file_with_key(key_, data_, "stream.txt"));
  const InnerHeader header_ = *open_inner_header(key_, pieces_.outer, pieces_.sealed_header);

  ChunkDecoder decoder() { return ChunkDecoder(header_, key_); }
  const Bytes& frame(std::size_t i) const { return pieces_.frames[i]; }
};

TEST_F(ChunkDecoderTest, StreamsTheFileChunkByChunk) {
  ASSERT_EQ(header_.chunk_count, 4u);
  ChunkDecoder d = decoder();
  Bytes joined;
  for (std::size_t i = 0; i < 4; ++i) {
    auto chunk = decode_chunk(d, frame(i));
    ASSERT_TRUE(chunk) << container_error_text(chunk.error());
    // The first three chunks are full (1,048,576 bytes); the last holds 3,500,000 − 3 × 1,048,576
    // = 354,272 bytes.
    EXPECT_EQ(chunk->size(), i < 3 ? 1'048'576u : 3'500'000u - 3 * 1'048'576u);
    joined.insert(joined.end(), chunk->begin(), chunk->end());
  }
  EXPECT_EQ(d.decoded_total(), data_.size());
  EXPECT_EQ(text_of(finish_decoder(d)), "");
  EXPECT_TRUE(d.finished());
  EXPECT_EQ(joined, data_);
}

TEST_F(ChunkDecoderTest, AFailedCallChangesNothing) {
  ChunkDecoder d = decoder();
  Bytes out = {1, 2, 3};
  // Out of order, then a truncated frame, then a frame of another container: each fails on
  // chunk 0 and leaves the decoder (and the output) as it was.
  EXPECT_EQ(text_of(decode_chunk_append(d, frame(1), out)), "chunk 0 frame size invalid");
  // Thirty-one bytes is below the minimum frame length, so the frame fails before any listed value
  // is consulted.
  EXPECT_EQ(text_of(decode_chunk(d, ByteView(frame(0)).first(31))), "chunk 0 frame size invalid");
  Bytes flipped = frame(0);
  // Flipping one bit keeps the length right, so the frame passes the size checks and fails at the
  // ciphertext hash.
  flipped[40] ^= 1;
  EXPECT_EQ(text_of(decode_chunk_append(d, flipped, out)), "chunk 0 ciphertext hash mismatch");
  // The three bytes already in `out` survive every failed append.
  EXPECT_EQ(out, (Bytes{1, 2, 3}));
  EXPECT_EQ(d.next_index(), 0u);
  EXPECT_EQ(d.decoded_total(), 0u);
  // An early finish fails without finishing.
  EXPECT_EQ(text_of(finish_decoder(d)), "truncated .korvo container");
  EXPECT_FALSE(d.finished());

  // The retry with the right frames goes through to the end, and the digest saw only them.
  for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(text_of(decode_chunk_append(d, frame(i), out)), "");
  EXPECT_EQ(text_of(finish_decoder(d)), "truncated .korvo container");  // three of four
  // Frame 2 offered as chunk 3 has the wrong length for the short last chunk.
  EXPECT_EQ(text_of(decode_chunk(d, frame(2))), "chunk 3 frame size invalid");
  ASSERT_EQ(text_of(decode_chunk_append(d, frame(3), out)), "");
  // Once all four frames are accepted, next_index equals chunk_count and any further frame is
  // refused.
  EXPECT_EQ(text_of(decode_chunk(d, frame(3))), "bad input: more chunks than chunkCount");
  EXPECT_EQ(text_of(finish_decoder(d)), "");
  // The output after the three original bytes is the whole file, so the digest saw only the
  // accepted frames.
  EXPECT_EQ(Bytes(out.begin() + 3, out.end()), data_);

  EXPECT_EQ(text_of(finish_decoder(d)), "bad input: decoder already finished");
  EXPECT_EQ(text_of(decode_chunk(d, frame(0))), "bad input: decoder already finished");
}

TEST_F(ChunkDecoderTest, ARootHashMismatchStillFinishes) {
  InnerHeader wrong = header_;
  // A well-formed but wrong hex hash, so every frame decodes and only the final comparison fails.
  wrong.file_root_hash = std::string(64, 'f');
  ChunkDecoder d(wrong, key_);
  for (std::size_t i = 0; i < 4; ++i) ASSERT_EQ(text_of(decode_chunk(d, frame(i))), "");
  EXPECT_EQ(text_of(finish_decoder(d)), "reassembled file does not match fileRootHash");
  EXPECT_TRUE(d.finished());
  EXPECT_EQ(text_of(finish_decoder(d)), "bad input: decoder already finished");
}

TEST_F(ChunkDecoderTest, TheDecoderHasItsOwnCopies) {
  FileKey key = key_.copy();
  InnerHeader header = header_;
  ChunkDecoder d(header, key);
  // Wiping the caller's key and clearing the caller's hash list must not affect the decoder, which
  // still opens frame 0.
  key.wipe();
  header.ciphertext_hash_list.clear();
  EXPECT_EQ(text_of(decode_chunk(d, frame(0))), "");
}

TEST(ChunkDecoderFrameChecks, OrderOfChecksOnOneFrame) {
  // A plain container: frames must be exactly chunk + 32.
  const FileKey key = fixed_key(31);
  const Pieces p = split(*encrypt_file_with_key(key, png_data(1'500'000), "p.png"));
  const InnerHeader h = *open_inner_header(key, p.outer, p.sealed_header);
  auto first = [&](Bytes frame) {
    ChunkDecoder d(h, key);
    return text_of(decode_chunk(d, frame));
  };
  Bytes longer = p.frames[0];
  longer.push_back(0);
  EXPECT_EQ(first(longer), "chunk 0 frame size invalid");  // over chunkSize + 32
  EXPECT_EQ(first(Bytes(31, 0)), "chunk 0 frame size invalid");
  // In a plain container, frame 1 is the short last chunk, so its length does not match chunk 0's.
  EXPECT_EQ(first(p.frames[1]), "chunk 0 frame size invalid");  // the short last frame
  Bytes index = p.frames[0];
  // Whatever the altered byte now holds, the frame no longer matches its listed hash, and that
  // check comes first.
  index[3] = 1;  // the hash is checked before the index
  EXPECT_EQ(first(index), "chunk 0 ciphertext hash mismatch");
  EXPECT_EQ(first(p.frames[0]), "");
}

}  // namespace
}  // namespace korvo
