/*
 * Builds an encrypted container as one contiguous buffer: the outer header, then the sealed inner
 * header, then one frame per 1 MiB plaintext chunk. A trial gzip of chunk 0 picks plain or gzip
 * mode for every chunk. In plain mode each frame's size is known in advance, so the buffer is laid
 * out first and workers seal straight into it. In gzip mode the frames stay in ChunkSlots until
 * their sizes are known, and are then copied into place. The calling thread hashes the plaintext
 * for the root hash while the workers seal. The inner header is sealed last, with the finished
 * outer header as its associated data.
 */
#include "container/container_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "base/big_buffer.h"
#include "container/chunk_workers.h"
#include "container/container_format.h"
#include "container/gzip.h"
#include "container/out_of_memory.h"
#include "crypto/aead.h"
#include "crypto/nonce.h"
#include "crypto/sha256.h"
#include "safety/filename_rules.h"
#include "safety/mime_rules.h"
#include "safety/mime_sniff.h"

namespace korvo {
namespace {

ContainerError frame_cap_error() {
  return ContainerError::with_detail(ContainerErrorKind::FileTooLarge,
                                     "compressed chunk exceeds frame cap");
}

// The plaintext of chunk `i` (1 MiB each, the last one holds the rest).
ByteView chunk_of(ByteView data, std::size_t i) {
  const std::size_t begin = i * kWriterChunkSize;
  // For 2.5 MiB of data, chunk 2 starts at 2 MiB and holds 0.5 MiB. Chunk 0 of empty data is an
  // empty view. `i` must not start past the end.
  return data.subspan(begin, std::min<std::size_t>(kWriterChunkSize, data.size() - begin));
}

// Seals inner-header text `json` into `out` (json.size() + 28 bytes).
Result<void, ContainerError> seal_header_text_into(const FileKey& key,
                                                   const OuterHeaderBytes& outer,
                                                   std::string_view json,
                                                   std::span<std::uint8_t> out) {
  const Nonce nonce = derive_inner_header_nonce(key.bytes());
  // The output is the nonce followed by the AEAD output, so `out` must be exactly json.size() +
  // kSealedHeaderOverhead bytes.
  std::copy(nonce.begin(), nonce.end(), out.begin());
  auto sealed = aead_seal_into(key.bytes(), nonce, outer, as_bytes(json), out.subspan(kNonceSize));
  if (!sealed) return make_unexpected(container_error_from(sealed.error()));
  return {};
}

// What one chunk task leaves behind: its frame's hash, and in gzip mode the frame itself (plain
// frames are sealed straight into the container's buffer). An allocation failure is only noted on
// the worker thread; the calling thread makes its error.
struct ChunkSlot {
  // Non-allocation failures are kept whole and reported in chunk order by the caller.
  std::optional<ContainerError> error;
  bool out_of_memory = false;
  Bytes frame;
  std::string hash;
};

}  // namespace

ByteView EncryptedContainer::outer_header() const {
  // An empty buffer yields empty views, not a subspan past the end.
  return bytes_.empty() ? ByteView{} : ByteView(bytes_).first(kOuterHeaderSize);
}

ByteView EncryptedContainer::sealed_inner_header() const {
  return bytes_.empty() ? ByteView{}
                        : ByteView(bytes_).subspan(kOuterHeaderSize, sealed_header_size_);
}

ByteView EncryptedContainer::frame(std::size_t index) const {
  if (bytes_.empty()) return {};
  // `index` is not checked and must be below frame_count.
  return ByteView(bytes_).subspan(frame_offsets_[index],
                                  static_cast<std::size_t>(header_.chunk_frame_sizes[index]));
}

Result<void, ContainerError> seal_chunk_into(const FileKey& key, std::uint32_t index,
                                             ByteView stored, std::span<std::uint8_t> out) {
  // A frame is the big-endian index, then the nonce, then the sealed chunk. The index bytes are
  // the associated data, so a frame moved to another index fails to open.
  put_be32(out.data(), index);
  const Nonce nonce = derive_chunk_nonce(key.bytes(), index);
  std::copy(nonce.begin(), nonce.end(), out.begin() + kFrameIndexSize);
  auto sealed = aead_seal_into(key.bytes(), nonce, ByteView(out).first(kFrameIndexSize), stored,
                               out.subspan(kFrameIndexSize + kNonceSize));
  if (!sealed) return make_unexpected(container_error_from(sealed.error()));
  return {};
}

Result<Bytes, ContainerError> seal_chunk(const FileKey& key, std::uint32_t index, ByteView stored) {
  Bytes frame;
  try {
    // The frame is sized in full before sealing, because seal_chunk_into writes into a fixed span.
    frame.resize(stored.size() + kFrameOverhead);
  } catch (const std::bad_alloc&) {
    return make_unexpected(out_of_memory_error());
  }
  KORVO_RETURN_IF_ERROR(seal_chunk_into(key, index, stored, frame));
  return frame;
}

Result<Bytes, ContainerError> seal_inner_header(const FileKey& key, const OuterHeaderBytes& outer,
                                                const InnerHeader& header) {
  try {
    // A failure to allocate the JSON text or the buffer becomes an out-of-memory error, not an
    // exception.
    const std::string json = serialize_inner_header(header);
    Bytes sealed(json.size() + kSealedHeaderOverhead);
    KORVO_RETURN_IF_ERROR(seal_header_text_into(key, outer, json, sealed));
    return sealed;
  } catch (const std::bad_alloc&) {
    return make_unexpected(out_of_memory_error());
  }
}

Result<EncryptedContainer, ContainerError> encrypt_file(ByteView data, std::string_view name) {
  // Every call draws a new key, so two encryptions of the same data differ.
  FileKey key = generate_file_key();
  return encrypt_file_with_key(key, data, name);  // `key` is wiped when it goes out of scope
}

Result<EncryptedContainer, ContainerError> EncryptedContainer::seal(const FileKey& key,
                                                                    ByteView data,
                                                                    std::string_view name,
                                                                    unsigned workers) {
  const std::uint64_t size = data.size();
  const std::uint64_t chunk_count =
      size == 0 ? 1 : size / kWriterChunkSize + (size % kWriterChunkSize != 0);
  // The size is checked before anything is allocated, and the chunk count is used only in the
  // message.
  if (size > kMaxWriterPlaintext) {
    return make_unexpected(ContainerError::with_detail(
        ContainerErrorKind::FileTooLarge,
        fmt::format("needs {} chunks (max {})", chunk_count, kMaxChunkCount)));
  }

  EncryptedContainer c;
  InnerHeader& h = c.header_;
  h.original_mime = std::string(sniff_mime(data.first(std::min<std::size_t>(size, kSniffBytes))));
  h.original_filename = sanitize_filename(name);
  h.ciphertext_hash_list.resize(chunk_count);
  h.chunk_frame_sizes.resize(chunk_count);

  // Chunk 0 decides whether the whole container is compressed.
  bool gzip = false;
  Bytes first_stored;
  if (size != 0 && !is_incompressible_mime(h.original_mime)) {
    const ByteView chunk0 = chunk_of(data, 0);
    KORVO_ASSIGN_OR_RETURN(Bytes compressed, gzip_chunk(chunk0));
    // Gzip is kept only when the compressed chunk 0 is smaller than kCompressionKeepRatio times
    // its plain size. Otherwise the whole container stays plain.
    if (static_cast<double>(chunk0.size()) * kCompressionKeepRatio >
        static_cast<double>(compressed.size())) {
      if (compressed.size() > kMaxCompressedChunk) return make_unexpected(frame_cap_error());
      gzip = true;
      first_stored = std::move(compressed);
    }
  }

  h.original_size = size;
  h.chunk_size = kWriterChunkSize;
  h.chunk_count = chunk_count;
  h.compression_alg = std::string(gzip ? kCompressionGzip : kCompressionNone);
  if (!gzip) {
    // Every plain frame's size is known now, so the header's length is too (hashes are always
    // 64 characters): the frames can be sealed straight into their place in the file.
    for (std::size_t i = 0; i < chunk_count; ++i) {
      h.chunk_frame_sizes[i] = chunk_of(data, i).size() + kFrameOverhead;
      // These zero placeholders have the final hash length, so the JSON measured below is exactly
      // as long as the one sealed at the end.
      h.ciphertext_hash_list[i].assign(64, '0');
    }
    h.file_root_hash.assign(64, '0');
    h.compressed_size = size;
  }
  std::vector<std::size_t>& offsets = c.frame_offsets_;
  auto lay_out = [&](std::size_t json_size) -> Result<void, ContainerError> {
    c.sealed_header_size_ = json_size + kSealedHeaderOverhead;
    offsets.resize(chunk_count);
    std::size_t at = kOuterHeaderSize + c.sealed_header_size_;
    for (std::size_t i = 0; i < chunk_count; ++i) {
      offsets[i] = at;
      at += static_cast<std::size_t>(h.chunk_frame_sizes[i]);
    }
    try {
      // Running out of memory here is reported as FileTooLarge with the byte count, not as a
      // generic out-of-memory error.
      reserve_big_buffer(c.bytes_, at);
      c.bytes_.resize(at);
    } catch (const std::bad_alloc&) {
      return make_unexpected(ContainerError::with_detail(
          ContainerErrorKind::FileTooLarge,
          fmt::format("cannot hold a container of {} bytes in memory", at)));
    }
    return {};
  };
  // Only plain mode can lay out now. Gzip frame sizes are unknown until every chunk is compressed.
  if (!gzip) KORVO_RETURN_IF_ERROR(lay_out(serialize_inner_header(h).size()));

  // Seal every chunk (compressing it first in gzip mode); the calling thread hashes the plaintext
  // chunk by chunk meanwhile.
  if (workers == 0) workers = workers_for(size);
  std::vector<ChunkSlot> slots(chunk_count);
  Sha256 root;
  auto seal_one = [&](std::size_t i) -> Result<void, ContainerError> {
    const ByteView chunk = chunk_of(data, i);
    const auto index = static_cast<std::uint32_t>(i);
    if (!gzip) {
      // Each task writes its own disjoint subspan of the buffer, so workers never touch the same
      // bytes.
      const auto frame = std::span<std::uint8_t>(c.bytes_).subspan(
          offsets[i], static_cast<std::size_t>(h.chunk_frame_sizes[i]));
      KORVO_RETURN_IF_ERROR(seal_chunk_into(key, index, chunk, frame));
      // The hash covers the whole sealed frame, not the plaintext.
      slots[i].hash = sha256_hex(frame);
      return {};
    }
    Bytes stored;
    if (i == 0) {
      // Chunk 0's compressed bytes from the trial are reused, not gzipped again.
      stored = std::move(first_stored);
    } else {
      KORVO_ASSIGN_OR_RETURN(stored, gzip_chunk(chunk));
      // Later chunks stay gzipped even when they do not shrink, but each must fit under the frame
      // cap.
      if (stored.size() > kMaxCompressedChunk) return make_unexpected(frame_cap_error());
    }
    KORVO_ASSIGN_OR_RETURN(slots[i].frame, seal_chunk(key, index, stored));
    slots[i].hash = sha256_hex(slots[i].frame);
    return {};
  };
  run_chunk_tasks(
      chunk_count, workers,
      [&](std::size_t i) {
        try {
          auto sealed = seal_one(i);
          if (!sealed) slots[i].error = std::move(sealed).error();
        } catch (const std::bad_alloc&) {
          // Only a flag is set on the worker. The error is built on the calling thread afterwards.
          slots[i].out_of_memory = true;
        }
      },
      [&](std::size_t i) { root.update(chunk_of(data, i)); });

  // Results in chunk order: the first failed chunk is the error reported.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < chunk_count; ++i) {
    // For one slot, running out of memory takes precedence over its stored error.
    if (slots[i].out_of_memory) return make_unexpected(out_of_memory_error());
    if (slots[i].error) return make_unexpected(std::move(*slots[i].error));
    h.ciphertext_hash_list[i] = std::move(slots[i].hash);
    if (gzip) h.chunk_frame_sizes[i] = slots[i].frame.size();
    total += h.chunk_frame_sizes[i];
  }
  // Subtracting the per-frame overhead gives the stored bytes. In plain mode that equals the
  // original size; in gzip mode it is the sum of the gzip members.
  h.compressed_size = total - kFrameOverhead * chunk_count;
  h.file_root_hash = hex32(root.finish());
  c.total_encrypted_size_ = total;

  const std::string json = serialize_inner_header(h);
  if (json.size() < kMinInnerHeaderJson || json.size() > kMaxInnerHeaderJson) {
    return make_unexpected(ContainerError::invalid_header("invalid innerHeaderLength"));
  }
  if (total < kMinTotalEncryptedSize) {
    return make_unexpected(ContainerError::invalid_header("invalid totalEncryptedSize"));
  }
  KORVO_ASSIGN_OR_RETURN(const OuterHeaderBytes outer,
                         build_outer_header(gzip ? kFlagsGzip : kFlagsPlain,
                                            json.size() + kSealedHeaderOverhead, total));
  if (gzip) {
    KORVO_RETURN_IF_ERROR(lay_out(json.size()));
    for (std::size_t i = 0; i < chunk_count; ++i) {
      std::memcpy(c.bytes_.data() + offsets[i], slots[i].frame.data(), slots[i].frame.size());
      // Swapping with an empty buffer frees each frame's memory as soon as it is copied, which
      // clear would not do.
      Bytes().swap(slots[i].frame);
    }
  }
  // The measured text had placeholder hashes of the same length, so the room left is exact.
  if (kSealedHeaderOverhead + json.size() != c.sealed_header_size_) {
    return make_unexpected(ContainerError::invalid_header("innerHeader length mismatch"));
  }
  // The outer header must be in the buffer and final before the inner header is sealed, because it
  // is that header's associated data.
  std::copy(outer.begin(), outer.end(), c.bytes_.begin());
  KORVO_RETURN_IF_ERROR(seal_header_text_into(
      key, outer, json,
      std::span<std::uint8_t>(c.bytes_).subspan(kOuterHeaderSize, c.sealed_header_size_)));
  // The container keeps its own copy of the key, independent of the caller's `key`.
  c.file_key_ = key.copy();
  return c;
}

Result<EncryptedContainer, ContainerError> encrypt_file_with_key(const FileKey& key, ByteView data,
                                                                 std::string_view name,
                                                                 unsigned workers) {
  // An allocation failure anywhere in seal is turned into an error result by this wrapper.
  return catching_out_of_memory([&] { return EncryptedContainer::seal(key, data, name, workers); });
}

Bytes container_to_bytes(EncryptedContainer&& container) { return std::move(container.bytes_); }

}  // namespace korvo
