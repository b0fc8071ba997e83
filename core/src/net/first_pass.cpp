#include "net/first_pass.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "container/chunk_workers.h"
#include "container/container_format.h"
#include "container/frame_buffer.h"
#include "container/out_of_memory.h"
#include "crypto/sha256.h"
#include "net/file_operation.h"
#include "net/upload_frame.h"
#include "safety/mime_rules.h"
#include "safety/mime_sniff.h"

namespace korvo::net {
namespace {

ContainerError frame_cap_error() {
  return ContainerError::with_detail(ContainerErrorKind::FileTooLarge,
                                     "compressed chunk exceeds frame cap");
}

bool exceeds_frame_cap(std::size_t stored_size) { return stored_size > kMaxCompressedChunk; }

// The length that chunk `index` must read: a whole chunk for all but the last, the rest of the
// queried size for the last.
std::uint64_t expected_length(std::uint64_t size, std::uint64_t count, std::uint64_t index) {
  return index + 1 < count ? kWriterChunkSize : size - (count - 1) * kWriterChunkSize;
}

bool compress_from_start(CompressMode mode, std::string_view mime, std::uint64_t size) {
  switch (mode) {
    case CompressMode::Never:
      return false;
    case CompressMode::Always:
      return true;
    case CompressMode::Auto:
      return !is_incompressible_mime(mime) && size != 0;
  }
  return false;
}

// One chunk's buffers and what its task left for the in-order step, reused for every
// kFirstPassWindow-th chunk; the buffers are made once, never zero-filled.
struct Slot {
  explicit Slot(std::size_t chunk_size)
      : plain(std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size)), frame(chunk_size) {}

  std::unique_ptr<std::uint8_t[]> plain;  // the chunk as read
  FrameBuffer frame;
  std::size_t length = 0;  // of the chunk as read
  std::string hash;
  std::uint64_t stored_size = 0;
  std::uint64_t frame_size = 0;
  std::optional<ContainerError> error;
  bool out_of_memory = false;
};

class FirstPassRun {
 public:
  FirstPassRun(const SourceFile& file, std::uint64_t size, std::uint64_t count, CompressMode mode,
               const FileKey& key, TaskRuntime& runtime)
      : file_(file), size_(size), count_(count), mode_(mode), key_(key), runtime_(runtime) {
    out_.frame_hashes.reserve(count);
    out_.frame_sizes.reserve(count);
  }

  Result<FirstPass, ContainerError> run() {
    const std::uint64_t slots = std::clamp<std::uint64_t>(count_ - 1, 1, kFirstPassWindow);
    slots_.reserve(slots);
    for (std::uint64_t s = 0; s < slots; ++s) slots_.emplace_back(kWriterChunkSize);
    KORVO_RETURN_IF_ERROR(first_chunk());
    KORVO_RETURN_IF_ERROR(later_chunks());
    out_.root_hash = hex32(root_.finish());
    return std::move(out_);
  }

 private:
  std::span<std::uint8_t> plain_of(Slot& slot) { return {slot.plain.get(), kWriterChunkSize}; }

  // Reads chunk `index` into `buffer`; anything but its expected length means the file changed.
  Result<std::size_t, ContainerError> read_chunk(std::uint64_t index,
                                                 std::span<std::uint8_t> buffer) {
    auto got = file_.read_at(index * kWriterChunkSize, buffer);
    if (!got) return make_unexpected(ContainerError::io_error(std::move(got).error()));
    if (*got != expected_length(size_, count_, index)) return make_unexpected(file_changed_error());
    return *got;
  }

  // Chunk 0 sets the MIME type and decides on compression for the whole file.
  Result<void, ContainerError> first_chunk() {
    Slot& slot = slots_[0];
    KORVO_ASSIGN_OR_RETURN(const std::size_t n, run_file_operation(runtime_, [&] {
                             return read_chunk(0, plain_of(slot));
                           }));
    const ByteView chunk(slot.plain.get(), n);
    root_.update(chunk);
    out_.mime = std::string(sniff_mime(chunk.first(std::min(n, kSniffBytes))));
    out_.compressed = compress_from_start(mode_, out_.mime, size_);

    ByteView stored = chunk;
    if (out_.compressed) {
      KORVO_ASSIGN_OR_RETURN(const ByteView compressed, slot.frame.compress(chunk));
      const bool shrinks =
          static_cast<double>(n) * kCompressionKeepRatio > static_cast<double>(compressed.size());
      if (mode_ == CompressMode::Auto && !shrinks) {
        out_.compressed = false;
      } else if (exceeds_frame_cap(compressed.size())) {
        return make_unexpected(frame_cap_error());
      } else {
        stored = compressed;
      }
    }
    KORVO_ASSIGN_OR_RETURN(const ByteView frame, slot.frame.seal(key_, 0, stored));
    record(stored.size(), sha256_hex(frame), frame.size());
    return {};
  }

  // Chunks 1 .. count - 1, each read and sealed by a task on several cores, at most one window
  // of them ahead of this thread, which hashes the plaintext in chunk order: the running hash,
  // which nothing can share out, sets the pace. The helper threads serve the whole pass. The
  // first error in chunk order is the one reported; no chunk after a failed one is read.
  Result<void, ContainerError> later_chunks() {
    const std::uint64_t later = count_ - 1;
    if (later == 0) return {};
    run_chunk_tasks(
        later, workers_for(later * kWriterChunkSize),
        [&](std::size_t j) { read_and_seal(j + 1, slots_[j % slots_.size()]); },
        [&](std::size_t j) { take_in_order(slots_[j % slots_.size()]); }, slots_.size());
    if (error_) return make_unexpected(std::move(*error_));
    return {};
  }

  void read_and_seal(std::uint64_t index, Slot& slot) {
    if (first_failed_.before(index)) return;  // the pass ends earlier
    slot.error.reset();
    slot.out_of_memory = false;
    try {
      auto sealed = [&]() -> Result<void, ContainerError> {
        KORVO_ASSIGN_OR_RETURN(slot.length, read_chunk(index, plain_of(slot)));
        return seal_later_chunk(index, ByteView(slot.plain.get(), slot.length), slot);
      }();
      if (sealed) return;
      slot.error = std::move(sealed).error();
    } catch (const std::bad_alloc&) {
      slot.out_of_memory = true;
    }
    first_failed_.fail(index);
  }

  // Every chunk after the first is compressed when chunk 0 was, with no ratio test.
  Result<void, ContainerError> seal_later_chunk(std::uint64_t index, ByteView chunk, Slot& slot) {
    ByteView stored = chunk;
    if (out_.compressed) {
      KORVO_ASSIGN_OR_RETURN(stored, slot.frame.compress(chunk));
      if (exceeds_frame_cap(stored.size())) return make_unexpected(frame_cap_error());
    }
    KORVO_ASSIGN_OR_RETURN(const ByteView frame, slot.frame.seal(key_, index, stored));
    slot.stored_size = stored.size();
    slot.frame_size = frame.size();
    slot.hash = sha256_hex(frame);
    return {};
  }

  // Once a chunk has failed, the slots of the chunks after it hold nothing of theirs.
  void take_in_order(Slot& slot) {
    if (error_) return;
    if (slot.out_of_memory) {
      error_ = out_of_memory_error();
    } else if (slot.error) {
      error_ = std::move(*slot.error);
    } else {
      root_.update(ByteView(slot.plain.get(), slot.length));
      record(slot.stored_size, std::move(slot.hash), slot.frame_size);
    }
  }

  void record(std::uint64_t stored_size, std::string hash, std::uint64_t frame_size) {
    out_.compressed_size += stored_size;
    out_.total_encrypted_size += frame_size;
    out_.frame_hashes.push_back(std::move(hash));
    out_.frame_sizes.push_back(frame_size);
  }

  const SourceFile& file_;
  const std::uint64_t size_;
  const std::uint64_t count_;
  const CompressMode mode_;
  const FileKey& key_;
  TaskRuntime& runtime_;

  FirstPass out_;
  Sha256 root_;
  std::vector<Slot> slots_;
  FirstFailedChunk first_failed_;
  std::optional<ContainerError> error_;  // the first failure in chunk order
};

}  // namespace

Result<FirstPass, ContainerError> run_first_pass(const SourceFile& file, std::uint64_t size,
                                                 std::uint64_t chunk_count, CompressMode mode,
                                                 const FileKey& key, TaskRuntime& runtime) {
  return catching_out_of_memory(
      [&] { return FirstPassRun(file, size, chunk_count, mode, key, runtime).run(); });
}

}  // namespace korvo::net
