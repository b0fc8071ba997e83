#include "container/stream_sealer.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "container/chunk_workers.h"
#include "container/container_format.h"
#include "container/container_writer.h"
#include "container/frame_buffer.h"
#include "container/out_of_memory.h"
#include "container/outer_header.h"
#include "crypto/sha256.h"
#include "safety/filename_rules.h"
#include "safety/mime_rules.h"
#include "safety/mime_sniff.h"

namespace korvo {
namespace {

// Chunks in flight per worker: one being sealed, one waiting for the in-order step.
constexpr std::size_t kSlotsPerWorker = 2;

StreamError container_error(ContainerError error) {
  return {StreamStage::kContainer, std::move(error)};
}
StreamError io_error(StreamStage stage, OsError error) {
  return {stage, ContainerError::io_error(std::move(error))};
}

ContainerError frame_cap_error() {
  return ContainerError::with_detail(ContainerErrorKind::FileTooLarge,
                                     "compressed chunk exceeds frame cap");
}

// One chunk's buffers and what its task left for the in-order step. Reused for every
// kSlotsPerWorker x workers-th chunk; never zero-filled, as every byte used is written first.
struct Slot {
  explicit Slot(std::size_t chunk_length)
      : plain(std::make_unique_for_overwrite<std::uint8_t[]>(chunk_length)), frame(chunk_length) {}

  std::unique_ptr<std::uint8_t[]> plain;
  FrameBuffer frame;
  ByteView sealed;  // the chunk's frame, in `frame`
  std::string hash;
  std::optional<StreamError> error;
  bool out_of_memory = false;
};

class Sealer {
 public:
  Sealer(const FileKey& key, std::uint64_t size, ByteSource& source, ByteSink& sink)
      : key_(key), size_(size), source_(source), sink_(sink) {}

  Result<SealedStream, StreamError> run(std::string_view name, unsigned workers);

 private:
  std::size_t chunk_length(std::size_t i) const {
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(kWriterChunkSize, size_ - i * kWriterChunkSize));
  }
  std::span<std::uint8_t> plain_of(std::size_t i) {
    return {slots_[i % slots_.size()].plain.get(), chunk_length(i)};
  }
  Result<void, StreamError> decide_compression();
  void guess_frame_sizes();
  void seal_task(std::size_t i);
  Result<void, StreamError> seal_one(std::size_t i, Slot& slot);
  void in_order_step(std::size_t i);
  void fail_at(std::size_t i, StreamError error);
  Result<std::uint64_t, StreamError> finish();

  const FileKey& key_;
  const std::uint64_t size_;
  ByteSource& source_;
  ByteSink& sink_;
  InnerHeader h_;
  std::size_t count_ = 0;
  bool gzip_ = false;
  std::size_t first_stored_ = 0;  // gzip: chunk 0's member, already in slot 0's frame buffer
  bool first_sealed_ = false;     // none: chunk 0's frame and hash already in slot 0
  bool root_has_first_ = false;   // chunk 0 already in the root hash
  std::uint64_t frames_at_ = 0;   // where the first frame is written
  std::uint64_t next_frame_at_ = 0;
  std::vector<Slot> slots_;
  Sha256 root_;
  FirstFailedChunk first_failed_;
  std::optional<StreamError> error_;
};

Result<SealedStream, StreamError> Sealer::run(std::string_view name, unsigned workers) {
  count_ =
      size_ == 0 ? 1 : static_cast<std::size_t>((size_ + kWriterChunkSize - 1) / kWriterChunkSize);
  if (size_ > kMaxWriterPlaintext) {
    return make_unexpected(container_error(ContainerError::with_detail(
        ContainerErrorKind::FileTooLarge,
        fmt::format("needs {} chunks (max {})", count_, kMaxChunkCount))));
  }
  if (workers == 0) workers = workers_for(size_);
  // Chunk 0 is the longest: a small file gets buffers of its own size, not of a whole chunk.
  const std::size_t slots = std::min<std::size_t>(count_, kSlotsPerWorker * workers);
  slots_.reserve(slots);
  for (std::size_t s = 0; s < slots; ++s) slots_.emplace_back(chunk_length(0));

  // Chunk 0 is read first: it gives the type and decides the compression of the whole container.
  if (auto read = source_.read_at(0, plain_of(0)); !read) {
    return make_unexpected(io_error(StreamStage::kSource, std::move(read).error()));
  }
  const ByteView chunk0 = plain_of(0);
  h_.original_mime = std::string(sniff_mime(chunk0.first(std::min(chunk0.size(), kSniffBytes))));
  h_.original_filename = sanitize_filename(name);
  h_.ciphertext_hash_list.assign(count_, std::string(64, '0'));
  h_.chunk_frame_sizes.resize(count_);
  KORVO_RETURN_IF_ERROR(decide_compression());
  h_.original_size = size_;
  h_.chunk_size = kWriterChunkSize;
  h_.chunk_count = count_;
  h_.compression_alg = std::string(gzip_ ? kCompressionGzip : kCompressionNone);
  h_.file_root_hash.assign(64, '0');
  if (gzip_) {
    guess_frame_sizes();
  } else {
    // Exact: plain frames are their chunk and 32 bytes, and hashes are always 64 characters.
    for (std::size_t i = 0; i < count_; ++i)
      h_.chunk_frame_sizes[i] = chunk_length(i) + kFrameOverhead;
    h_.compressed_size = size_;
  }
  frames_at_ = kOuterHeaderSize + kSealedHeaderOverhead + serialize_inner_header(h_).size();
  next_frame_at_ = frames_at_;

  run_chunk_tasks(
      count_, workers, [&](std::size_t i) { seal_task(i); },
      [&](std::size_t i) { in_order_step(i); }, slots_.size());
  if (error_) return make_unexpected(std::move(*error_));
  KORVO_ASSIGN_OR_RETURN(const std::uint64_t file_size, finish());
  return SealedStream{std::move(h_), file_size};
}

Result<void, StreamError> Sealer::decide_compression() {
  if (size_ == 0 || is_incompressible_mime(h_.original_mime)) return {};
  const ByteView chunk0 = plain_of(0);
  Slot& slot = slots_[0];
  // Chunk 0 is sealed as a plain frame on another core while it is compressed here: for data
  // that does not shrink (the common case past the types known to be compressed), the trial then
  // costs no time beyond its own, and its frame is ready.
  FrameBuffer trial(chunk_length(0));
  std::optional<Result<ByteView, ContainerError>> plain_sealed;
  const auto seal_plain = [&] {
    try {
      // Chunk 0's share of the root hash is the same in either mode.
      root_.update(chunk0);
      plain_sealed = slot.frame.seal(key_, 0, chunk0);
      if (*plain_sealed) {
        slot.sealed = **plain_sealed;
        slot.hash = sha256_hex(slot.sealed);
      }
    } catch (const std::bad_alloc&) {
      plain_sealed = make_unexpected(out_of_memory_error());
    }
  };
  std::thread plain_sealer;
  try {
    plain_sealer = std::thread(seal_plain);
  } catch (const std::system_error&) {  // no thread to be had: one after the other
    seal_plain();
  }
  auto compressed = trial.compress(chunk0);
  if (plain_sealer.joinable()) plain_sealer.join();
  root_has_first_ = true;
  if (!compressed) return make_unexpected(container_error(std::move(compressed).error()));
  if (static_cast<double>(chunk0.size()) * kCompressionKeepRatio <=
      static_cast<double>(compressed->size())) {
    if (!*plain_sealed) return make_unexpected(container_error(std::move(*plain_sealed).error()));
    first_sealed_ = true;
    return {};
  }
  if (compressed->size() > kMaxCompressedChunk) {
    return make_unexpected(container_error(frame_cap_error()));
  }
  gzip_ = true;
  first_stored_ = compressed->size();
  slot.frame = std::move(trial);
  return {};
}

// The frames are written after a gap for the headers, whose length depends on the digits of every
// frame size. Each later chunk is guessed to shrink as chunk 0 did; a wrong guess costs one move of
// the frames, never a wrong file.
void Sealer::guess_frame_sizes() {
  const double ratio = static_cast<double>(first_stored_) / static_cast<double>(chunk_length(0));
  std::uint64_t stored_total = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const auto stored =
        i == 0 ? first_stored_
               : std::clamp<std::uint64_t>(static_cast<std::uint64_t>(ratio * chunk_length(i)), 20,
                                           kMaxCompressedChunk);
    h_.chunk_frame_sizes[i] = stored + kFrameOverhead;
    stored_total += stored;
  }
  h_.compressed_size = stored_total;
}

void Sealer::seal_task(std::size_t i) {
  if (first_failed_.before(i)) return;  // an earlier chunk failed
  Slot& slot = slots_[i % slots_.size()];
  slot.error.reset();
  slot.out_of_memory = false;
  try {
    auto sealed = seal_one(i, slot);
    if (sealed) return;
    slot.error = std::move(sealed).error();
  } catch (const std::bad_alloc&) {
    slot.out_of_memory = true;
  }
  first_failed_.fail(i);
}

Result<void, StreamError> Sealer::seal_one(std::size_t i, Slot& slot) {
  const auto index = static_cast<std::uint32_t>(i);
  const std::span<std::uint8_t> plain = plain_of(i);
  if (i != 0) {
    if (auto read = source_.read_at(i * kWriterChunkSize, plain); !read) {
      return make_unexpected(io_error(StreamStage::kSource, std::move(read).error()));
    }
  }
  if (!gzip_) {
    if (i != 0 || !first_sealed_) {
      auto sealed = slot.frame.seal(key_, index, plain);
      if (!sealed) return make_unexpected(container_error(std::move(sealed).error()));
      slot.sealed = *sealed;
      slot.hash = sha256_hex(slot.sealed);
    }
    if (auto written =
            sink_.write_at(frames_at_ + i * (kWriterChunkSize + kFrameOverhead), slot.sealed);
        !written) {
      return make_unexpected(io_error(StreamStage::kSink, std::move(written).error()));
    }
    return {};
  }
  ByteView stored = slot.frame.room().first(first_stored_);
  if (i != 0) {
    auto compressed = slot.frame.compress(plain);
    if (!compressed) return make_unexpected(container_error(std::move(compressed).error()));
    if (compressed->size() > kMaxCompressedChunk) {
      return make_unexpected(container_error(frame_cap_error()));
    }
    stored = *compressed;
  }
  auto sealed = slot.frame.seal(key_, index, stored);
  if (!sealed) return make_unexpected(container_error(std::move(sealed).error()));
  slot.sealed = *sealed;
  slot.hash = sha256_hex(slot.sealed);
  return {};
}

void Sealer::in_order_step(std::size_t i) {
  if (error_) return;
  Slot& slot = slots_[i % slots_.size()];
  if (slot.out_of_memory) return fail_at(i, container_error(out_of_memory_error()));
  if (slot.error) return fail_at(i, std::move(*slot.error));
  if (i != 0 || !root_has_first_) root_.update(plain_of(i));
  h_.ciphertext_hash_list[i] = std::move(slot.hash);
  if (!gzip_) return;
  // Compressed frames go one after another, so their places are known only in order.
  h_.chunk_frame_sizes[i] = slot.sealed.size();
  if (auto written = sink_.write_at(next_frame_at_, slot.sealed); !written) {
    return fail_at(i, io_error(StreamStage::kSink, std::move(written).error()));
  }
  next_frame_at_ += slot.sealed.size();
}

void Sealer::fail_at(std::size_t i, StreamError error) {
  error_ = std::move(error);
  first_failed_.fail(i);
}

Result<std::uint64_t, StreamError> Sealer::finish() {
  std::uint64_t total = 0;
  for (const std::uint64_t frame_size : h_.chunk_frame_sizes) total += frame_size;
  h_.compressed_size = total - kFrameOverhead * count_;
  h_.file_root_hash = hex32(root_.finish());

  const std::string json = serialize_inner_header(h_);
  if (json.size() < kMinInnerHeaderJson || json.size() > kMaxInnerHeaderJson) {
    return make_unexpected(
        container_error(ContainerError::invalid_header("invalid innerHeaderLength")));
  }
  if (total < kMinTotalEncryptedSize) {
    return make_unexpected(
        container_error(ContainerError::invalid_header("invalid totalEncryptedSize")));
  }
  auto outer = build_outer_header(gzip_ ? kFlagsGzip : kFlagsPlain,
                                  json.size() + kSealedHeaderOverhead, total);
  if (!outer) return make_unexpected(container_error(std::move(outer).error()));
  const std::uint64_t frames_at = kOuterHeaderSize + kSealedHeaderOverhead + json.size();
  if (frames_at != frames_at_) {
    // Only gzip frame sizes were guessed; in "none" mode the measured text had the same length.
    if (!gzip_) {
      return make_unexpected(
          container_error(ContainerError::invalid_header("innerHeader length mismatch")));
    }
    auto moved = sink_.move(frames_at_, frames_at, total);
    if (moved && frames_at < frames_at_) moved = sink_.truncate(frames_at + total);
    if (!moved) return make_unexpected(io_error(StreamStage::kSink, std::move(moved).error()));
  }
  auto sealed = seal_inner_header(key_, *outer, h_);
  if (!sealed) return make_unexpected(container_error(std::move(sealed).error()));
  auto written = sink_.write_at(0, *outer);
  if (written) written = sink_.write_at(kOuterHeaderSize, *sealed);
  if (!written) return make_unexpected(io_error(StreamStage::kSink, std::move(written).error()));
  return frames_at + total;
}

}  // namespace

Result<SealedStream, StreamError> seal_stream(const FileKey& key, std::uint64_t size,
                                              std::string_view name, ByteSource& source,
                                              ByteSink& sink, unsigned workers) {
  try {
    Sealer sealer(key, size, source, sink);
    return sealer.run(name, workers);
  } catch (const std::bad_alloc&) {
    return make_unexpected(container_error(out_of_memory_error()));
  }
}

}  // namespace korvo
