// The container writer: a whole file in memory sealed into a .korvo v1 container.
//
// encrypt_file makes a fresh key and seals the file; container_to_bytes gives the file's bytes.
// The building blocks (seal_chunk, seal_inner_header, build_outer_header in outer_header.h,
// gzip_chunk in gzip.h, serialize_inner_header in inner_header.h) are public for the upload, which
// lays out the same format while it streams.
//
// An EncryptedContainer owns the container's bytes, laid out once in their final order, its inner
// header and its key; destroying it wipes the key first. A file of several MiB is sealed on several
// cores (workers_for in chunk_workers.h); a small one on the calling thread alone. The result is
// the same bytes whatever the number of threads. Any thread may call these.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "container/container_error.h"
#include "container/inner_header.h"
#include "container/outer_header.h"
#include "crypto/file_key.h"

namespace korvo {

class EncryptedContainer {
 public:
  EncryptedContainer(EncryptedContainer&&) noexcept = default;
  EncryptedContainer& operator=(EncryptedContainer&&) noexcept = default;

  const InnerHeader& header() const { return header_; }
  const FileKey& file_key() const { return file_key_; }
  std::uint64_t total_encrypted_size() const { return total_encrypted_size_; }

  // Views into the container's bytes (empty once container_to_bytes has taken them).
  ByteView file_bytes() const { return bytes_; }
  ByteView outer_header() const;
  ByteView sealed_inner_header() const;
  std::size_t frame_count() const { return frame_offsets_.size(); }
  ByteView frame(std::size_t index) const;

 private:
  friend Result<EncryptedContainer, ContainerError> encrypt_file_with_key(const FileKey&, ByteView,
                                                                          std::string_view,
                                                                          unsigned);
  friend Bytes container_to_bytes(EncryptedContainer&&);
  EncryptedContainer() = default;
  // encrypt_file_with_key's work; allocation failures throw std::bad_alloc.
  static Result<EncryptedContainer, ContainerError> seal(const FileKey& key, ByteView data,
                                                         std::string_view name, unsigned workers);

  Bytes bytes_;  // outer header, sealed inner header, frames
  std::size_t sealed_header_size_ = 0;
  std::vector<std::size_t> frame_offsets_;
  InnerHeader header_;
  std::uint64_t total_encrypted_size_ = 0;
  FileKey file_key_;  // declared last: destroyed, and so wiped, first
};

// The frame of chunk `index`: | index (4, BE) | chunk nonce (12) | AES-256-GCM(stored) | tag (16) |
// with the index bytes as associated data.
Result<Bytes, ContainerError> seal_chunk(const FileKey& key, std::uint32_t index, ByteView stored);
// The same, written into `out`, which must be exactly stored.size() + 32 bytes.
Result<void, ContainerError> seal_chunk_into(const FileKey& key, std::uint32_t index,
                                             ByteView stored, std::span<std::uint8_t> out);

// | inner-header nonce (12) | AES-256-GCM(serialize_inner_header(header)) | tag (16) |, with the
// 19 outer-header bytes as associated data.
Result<Bytes, ContainerError> seal_inner_header(const FileKey& key, const OuterHeaderBytes& outer,
                                                const InnerHeader& header);

// Seals `data` under a fresh key. `name` is the original file name; only its sanitized form is
// stored.
Result<EncryptedContainer, ContainerError> encrypt_file(ByteView data, std::string_view name);

// encrypt_file with a given key (encrypt_file's second half; tests use it to re-derive a fixed
// container). `workers` is the number of threads to seal on, 0 for as many as the file's size
// makes worth it (workers_for). A key must never seal two different containers.
Result<EncryptedContainer, ContainerError> encrypt_file_with_key(const FileKey& key, ByteView data,
                                                                 std::string_view name,
                                                                 unsigned workers = 0);

// The container file: outer header, sealed inner header, frames. The bytes are already laid out,
// so they are handed over without a copy; the container keeps its header and key.
Bytes container_to_bytes(EncryptedContainer&& container);

}  // namespace korvo
