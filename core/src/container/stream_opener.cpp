/*
 * Opens a container from a positioned source into a positioned sink chunk by chunk. run reads and
 * checks the outer and inner headers and the file length, works out each frame's offset, sizes a
 * ring of slots, and hands run_chunk_tasks a per-chunk task and an in-order step. Chunk i uses
 * slot i % slots_.size(); its task leaves its outcome in the slot, and only the in-order step
 * turns that outcome into error_, feeds the decoded count and the root hash. So the reported
 * failure is the first in chunk order, and a sink failure is held back until every container check
 * has passed.
 */
#include "container/stream_opener.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "container/chunk_frame.h"
#include "container/chunk_workers.h"
#include "container/container_format.h"
#include "container/out_of_memory.h"
#include "container/outer_header.h"
#include "crypto/constant_time.h"
#include "crypto/sha256.h"
#include "safety/filename_rules.h"

namespace korvo {
namespace {

// Chunks in flight per worker, and the memory their buffers may take together: a header may ask
// for chunks of up to 4 MiB, and fewer of those are kept in flight.
constexpr std::size_t kSlotsPerWorker = 2;
// 40 << 20 is 41,943,040 bytes.
constexpr std::uint64_t kSlotBudget = std::uint64_t{40} << 20;

StreamError container_error(ContainerError error) {
  return {StreamStage::kContainer, std::move(error)};
}
StreamError io_error(StreamStage stage, OsError error) {
  return {stage, ContainerError::io_error(std::move(error))};
}

// One chunk's buffers and what its task left for the in-order step; never zero-filled.
struct Slot {
  // Sized to the largest frame; each chunk uses only its own frame's length.
  std::unique_ptr<std::uint8_t[]> frame;
  // Sized to chunk 0's length, the longest chunk.
  std::unique_ptr<std::uint8_t[]> plain;
  // error stops the opening; write_error is a sink failure that lets checking go on.
  std::optional<StreamError> error;
  std::optional<OsError> write_error;
  bool out_of_memory = false;
};

class Opener {
 public:
  Opener(ByteSource& source, const FileKey& key, ByteSink* sink)
      : source_(source), key_(key), sink_(sink) {}

  Result<OpenedStream, StreamError> run(std::uint64_t file_size, std::uint64_t max_plaintext);

 private:
  Result<void, StreamError> read(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (auto got = source_.read_at(offset, out); !got) {
      return make_unexpected(io_error(StreamStage::kSource, std::move(got).error()));
    }
    return {};
  }
  // The slot's plaintext buffer cut to chunk i's expected length, so the task and the in-order
  // step for chunk i see the same bytes.
  std::span<std::uint8_t> plain_of(std::size_t i) {
    return {slots_[i % slots_.size()].plain.get(),
            static_cast<std::size_t>(expected_chunk_length(h_, i))};
  }
  void open_task(std::size_t i);
  Result<void, StreamError> open_one(std::size_t i, Slot& slot);
  void in_order_step(std::size_t i);
  void fail_at(std::size_t i, StreamError error);

  ByteSource& source_;
  const FileKey& key_;
  ByteSink* sink_;
  InnerHeader h_;
  std::vector<std::uint64_t> frame_at_;
  std::vector<Slot> slots_;
  Sha256 root_;
  std::uint64_t decoded_ = 0;
  // Shared with the tasks so that work for chunks after a known failure is skipped.
  FirstFailedChunk first_failed_;
  std::optional<StreamError> error_;
  std::optional<OsError> write_error_;
  // Atomic because tasks on several threads read it; the first failed write clears it, and later
  // tasks still open and check their frames.
  std::atomic<bool> writing_{true};
};

Result<OpenedStream, StreamError> Opener::run(std::uint64_t file_size,
                                              std::uint64_t max_plaintext) {
  // The outer header, the file's length and the inner header, as decrypt_container checks them.
  std::uint8_t outer_bytes[kOuterHeaderSize];
  // Reads at most the file's length, so a file shorter than 19 bytes reaches the parser short and
  // is reported as Truncated rather than as a read error.
  const std::span<std::uint8_t> outer_read(
      outer_bytes, static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kOuterHeaderSize)));
  KORVO_RETURN_IF_ERROR(read(0, outer_read));
  auto outer = parse_outer_header(outer_read);
  if (!outer) return make_unexpected(container_error(std::move(outer).error()));
  // With an inner length of 300 the first frame is at 319; with a total of 4,000 the file must be
  // exactly 4,319 bytes.
  const std::uint64_t frames_at = kOuterHeaderSize + std::uint64_t{outer->inner_header_length};
  const std::uint64_t length = frames_at + outer->total_encrypted_size;
  if (file_size < length) {
    return make_unexpected(container_error(ContainerError::of(ContainerErrorKind::Truncated)));
  }
  if (file_size > length) {
    return make_unexpected(container_error(ContainerError::of(ContainerErrorKind::TrailingBytes)));
  }
  Bytes sealed_header(outer->inner_header_length);
  KORVO_RETURN_IF_ERROR(read(kOuterHeaderSize, sealed_header));
  // The outer bytes as read are the associated data for opening the sealed inner header.
  auto header = open_inner_header(key_, outer_read, sealed_header);
  if (!header) return make_unexpected(container_error(std::move(header).error()));
  h_ = std::move(*header);
  // Refused before any slot is allocated or any frame opened.
  if (h_.original_size > max_plaintext) {
    return make_unexpected(container_error(plaintext_over_limit(h_.original_size, max_plaintext)));
  }

  const std::size_t count = static_cast<std::size_t>(h_.chunk_count);
  frame_at_.resize(count);
  // Running sum of frame sizes: sizes 100 and 80 starting at 319 give offsets 319 and 419.
  std::uint64_t at = frames_at;
  std::uint64_t largest_frame = 0;
  for (std::size_t i = 0; i < count; ++i) {
    frame_at_[i] = at;
    at += h_.chunk_frame_sizes[i];
    largest_frame = std::max(largest_frame, h_.chunk_frame_sizes[i]);
  }
  const unsigned workers = workers_for(h_.original_size);
  // Chunk 0 is the longest: a small file gets buffers of its own size, not of a whole chunk.
  const std::uint64_t largest_chunk = expected_chunk_length(h_, 0);
  // At least 1 so the division below cannot be by zero. A frame just over 4 MiB plus a 4 MiB chunk
  // is just over 8 MiB per slot, and 40 MiB divided by that gives 4.
  const std::uint64_t slot_bytes = std::max<std::uint64_t>(1, largest_frame + largest_chunk);
  // At least 2 slots even when a single slot exceeds the budget.
  const std::size_t affordable =
      static_cast<std::size_t>(std::max<std::uint64_t>(2, kSlotBudget / slot_bytes));
  // No more slots than chunks, than 2 per worker, or than the budget affords.
  slots_.resize(std::min({count, kSlotsPerWorker * workers, affordable}));
  for (Slot& slot : slots_) {
    slot.frame =
        std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(largest_frame));
    slot.plain =
        std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(largest_chunk));
  }

  run_chunk_tasks(
      count, workers, [&](std::size_t i) { open_task(i); },
      [&](std::size_t i) { in_order_step(i); }, slots_.size());
  // The first failure in chunk order wins over every later check.
  if (error_) return make_unexpected(std::move(*error_));
  // What the decoder's finish checks; every chunk had exactly its expected length.
  if (decoded_ != h_.original_size) {
    return make_unexpected(
        container_error(ContainerError::invalid_header("decoded size != originalSize")));
  }
  if (!constant_time_equal(hex32(root_.finish()), h_.file_root_hash)) {
    return make_unexpected(
        container_error(ContainerError::of(ContainerErrorKind::RootHashMismatch)));
  }
  if (write_error_) return make_unexpected(io_error(StreamStage::kSink, std::move(*write_error_)));

  OpenedStream opened;
  // Computed before h_ is moved into the result.
  opened.safe_name = sanitize_filename(h_.original_filename);
  opened.header = std::move(h_);
  return opened;
}

void Opener::open_task(std::size_t i) {
  if (first_failed_.before(i)) return;  // an earlier chunk failed
  Slot& slot = slots_[i % slots_.size()];
  // The slot may still hold the outcome of an earlier chunk that used it, so it is cleared first.
  slot.error.reset();
  slot.write_error.reset();
  slot.out_of_memory = false;
  try {
    auto opened = open_one(i, slot);
    if (opened) return;
    slot.error = std::move(opened).error();
  } catch (const std::bad_alloc&) {
    slot.out_of_memory = true;
  }
  // Reached only on failure; success returns above.
  first_failed_.fail(i);
}

Result<void, StreamError> Opener::open_one(std::size_t i, Slot& slot) {
  const std::span<std::uint8_t> frame(slot.frame.get(),
                                      static_cast<std::size_t>(h_.chunk_frame_sizes[i]));
  KORVO_RETURN_IF_ERROR(read(frame_at_[i], frame));
  const std::span<std::uint8_t> plain = plain_of(i);
  if (auto opened = open_frame_into(h_, key_, i, frame, plain); !opened) {
    return make_unexpected(container_error(std::move(opened).error()));
  }
  // Plaintext goes out before its chunk reaches the root hash, so the output holds unchecked bytes
  // until run succeeds.
  if (sink_ != nullptr && writing_.load(std::memory_order_relaxed)) {
    // Chunk i lands at i times the chunk size: with 4 MiB chunks, chunk 2 starts at 8 MiB.
    if (auto written = sink_->write_at(i * h_.chunk_size, plain); !written) {
      slot.write_error = std::move(written).error();
      writing_.store(false, std::memory_order_relaxed);  // the rest is only checked
    }
  }
  return {};
}

void Opener::in_order_step(std::size_t i) {
  if (error_) return;
  Slot& slot = slots_[i % slots_.size()];
  // Out of memory is checked before any other error left in the slot.
  if (slot.out_of_memory) return fail_at(i, container_error(out_of_memory_error()));
  if (slot.error) return fail_at(i, std::move(*slot.error));
  // Only the first write error in chunk order is kept.
  if (slot.write_error && !write_error_) write_error_ = std::move(slot.write_error);
  decoded_ += plain_of(i).size();
  // The root hash needs the chunks in order, so it is fed here rather than in the tasks.
  root_.update(plain_of(i));
}

void Opener::fail_at(std::size_t i, StreamError error) {
  error_ = std::move(error);
  // Marks the chunk so that tasks for later chunks stop.
  first_failed_.fail(i);
}

}  // namespace

Result<OpenedStream, StreamError> open_stream(ByteSource& source, std::uint64_t file_size,
                                              const FileKey& key, ByteSink* sink,
                                              std::uint64_t max_plaintext) {
  // The Opener is built inside the try, so a bad_alloc from sizing vectors or slot buffers also
  // becomes an Io error.
  try {
    Opener opener(source, key, sink);
    return opener.run(file_size, max_plaintext);
  } catch (const std::bad_alloc&) {
    return make_unexpected(container_error(out_of_memory_error()));
  }
}

}  // namespace korvo
