#include "net/first_pass.h"

#include <algorithm>
#include <new>
#include <optional>

#include "container/chunk_workers.h"
#include "container/container_format.h"
#include "container/gzip.h"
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

// One chunk's outcome inside a window; the frame buffer is reused from window to window.
struct Slot {
  std::size_t length = 0;  // of the chunk as read
  Bytes frame;
  std::string hash;
  std::uint64_t stored_size = 0;
  std::optional<ContainerError> error;
  bool out_of_memory = false;

  bool ok() const { return !error && !out_of_memory; }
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
    KORVO_RETURN_IF_ERROR(first_chunk());
    for (std::uint64_t start = 1; start < count_; start += kFirstPassWindow) {
      KORVO_RETURN_IF_ERROR(
          window(start, std::min<std::uint64_t>(kFirstPassWindow, count_ - start)));
    }
    out_.root_hash = hex32(root_.finish());
    return std::move(out_);
  }

 private:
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
    Bytes buffer(kWriterChunkSize);
    KORVO_ASSIGN_OR_RETURN(const std::size_t n,
                           run_file_operation(runtime_, [&] { return read_chunk(0, buffer); }));
    const ByteView chunk = ByteView(buffer).first(n);
    root_.update(chunk);
    out_.mime = std::string(sniff_mime(chunk.first(std::min(n, kSniffBytes))));
    out_.compressed = compress_from_start(mode_, out_.mime, size_);

    Bytes compressed;
    ByteView stored = chunk;
    if (out_.compressed) {
      KORVO_ASSIGN_OR_RETURN(compressed, gzip_chunk(chunk));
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
    Bytes frame;
    KORVO_RETURN_IF_ERROR(seal_stored_chunk(key_, 0, stored, frame));
    record(stored.size(), sha256_hex(frame), frame.size());
    return {};
  }

  // Chunks start .. start + k - 1, each read and sealed by a task of its own on several cores,
  // while this thread hashes the plaintext in chunk order: the running hash, which nothing can
  // share out, sets the pace. The first error in chunk order is the one reported.
  Result<void, ContainerError> window(std::uint64_t start, std::uint64_t k) {
    if (window_.empty()) {
      window_.resize(std::min<std::uint64_t>(kFirstPassWindow, count_ - 1) * kWriterChunkSize);
      slots_.resize(kFirstPassWindow);
    }
    run_chunk_tasks(
        k, workers_for(k * kWriterChunkSize),
        [&](std::size_t j) { read_and_seal(start + j, buffer_of(j), slots_[j]); },
        [&](std::size_t j) {
          if (slots_[j].ok()) root_.update(buffer_of(j).first(slots_[j].length));
        });
    for (std::size_t j = 0; j < k; ++j) {
      Slot& slot = slots_[j];
      if (slot.out_of_memory) return make_unexpected(out_of_memory_error());
      if (slot.error) return make_unexpected(std::move(*slot.error));
      record(slot.stored_size, std::move(slot.hash), slot.frame.size());
    }
    return {};
  }

  void read_and_seal(std::uint64_t index, std::span<std::uint8_t> buffer, Slot& slot) {
    slot.error.reset();
    slot.out_of_memory = false;
    try {
      auto sealed = [&]() -> Result<void, ContainerError> {
        KORVO_ASSIGN_OR_RETURN(slot.length, read_chunk(index, buffer));
        return seal_later_chunk(index, buffer.first(slot.length), slot);
      }();
      if (!sealed) slot.error = std::move(sealed).error();
    } catch (const std::bad_alloc&) {
      slot.out_of_memory = true;
    }
  }

  // Every chunk after the first is compressed when chunk 0 was, with no ratio test.
  Result<void, ContainerError> seal_later_chunk(std::uint64_t index, ByteView chunk, Slot& slot) {
    Bytes compressed;
    ByteView stored = chunk;
    if (out_.compressed) {
      KORVO_ASSIGN_OR_RETURN(compressed, gzip_chunk(chunk));
      if (exceeds_frame_cap(compressed.size())) return make_unexpected(frame_cap_error());
      stored = compressed;
    }
    KORVO_RETURN_IF_ERROR(seal_stored_chunk(key_, index, stored, slot.frame));
    slot.stored_size = stored.size();
    slot.hash = sha256_hex(slot.frame);
    return {};
  }

  std::span<std::uint8_t> buffer_of(std::uint64_t j) {
    return std::span<std::uint8_t>(window_).subspan(j * kWriterChunkSize, kWriterChunkSize);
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
  Bytes window_;  // read buffers of one window, a chunk each
  std::vector<Slot> slots_;
};

}  // namespace

Result<FirstPass, ContainerError> run_first_pass(const SourceFile& file, std::uint64_t size,
                                                 std::uint64_t chunk_count, CompressMode mode,
                                                 const FileKey& key, TaskRuntime& runtime) {
  return catching_out_of_memory(
      [&] { return FirstPassRun(file, size, chunk_count, mode, key, runtime).run(); });
}

}  // namespace korvo::net
