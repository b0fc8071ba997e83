#include "container/container_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "base/big_buffer.h"
#include "container/chunk_frame.h"
#include "container/chunk_workers.h"
#include "container/container_format.h"
#include "container/out_of_memory.h"
#include "container/outer_header.h"
#include "crypto/aead.h"
#include "crypto/constant_time.h"
#include "crypto/nonce.h"
#include "crypto/sha256.h"
#include "safety/filename_rules.h"
#include "safety/mime_rules.h"
#include "safety/mime_sniff.h"

namespace korvo {
namespace {

Unexpected<ContainerError> error_of(ContainerErrorKind kind) {
  return make_unexpected(ContainerError::of(kind));
}

Unexpected<ContainerError> too_large(std::string detail) {
  return make_unexpected(
      ContainerError::with_detail(ContainerErrorKind::FileTooLarge, std::move(detail)));
}

// What opening one frame left behind on its worker thread. An allocation failure is only noted
// there: the calling thread makes its error once everything is unwound.
struct FrameOutcome {
  std::optional<ContainerError> error;
  bool out_of_memory = false;
};

Result<InnerHeader, ContainerError> open_and_check_inner_header(const FileKey& key,
                                                                ByteView outer_header,
                                                                ByteView sealed_inner_header) {
  KORVO_ASSIGN_OR_RETURN(const OuterHeader outer, parse_outer_header(outer_header));
  if (sealed_inner_header.size() != outer.inner_header_length) {
    return make_unexpected(ContainerError::invalid_header("innerHeader length mismatch"));
  }
  const Nonce nonce = derive_inner_header_nonce(key.bytes());
  if (!std::equal(nonce.begin(), nonce.end(), sealed_inner_header.begin())) {
    return error_of(ContainerErrorKind::InnerHeaderAuthFailed);
  }
  auto json =
      aead_open(key.bytes(), nonce, outer.header_bytes, sealed_inner_header.subspan(kNonceSize));
  if (!json) return error_of(ContainerErrorKind::InnerHeaderAuthFailed);
  KORVO_ASSIGN_OR_RETURN(InnerHeader header, read_inner_header_json(as_text(*json)));
  KORVO_RETURN_IF_ERROR(check_inner_header(header, outer.gzipped, outer.total_encrypted_size));
  return header;
}

Result<DecryptedFile, ContainerError> decrypt_in_memory(ByteView file, const FileKey& key) {
  KORVO_ASSIGN_OR_RETURN(const OuterHeader outer, parse_outer_header(file));
  const std::uint64_t frames_at = kOuterHeaderSize + std::uint64_t{outer.inner_header_length};
  const std::uint64_t length = frames_at + outer.total_encrypted_size;
  if (file.size() < length) return error_of(ContainerErrorKind::Truncated);
  if (file.size() > length) return error_of(ContainerErrorKind::TrailingBytes);
  KORVO_ASSIGN_OR_RETURN(
      InnerHeader header,
      open_inner_header(key, file, file.subspan(kOuterHeaderSize, outer.inner_header_length)));

  // The whole plaintext is held in memory: refuse what cannot fit before anything is allocated or
  // inflated (a container of a few MB of gzip chunks can announce gigabytes of zeros).
  if (header.original_size > kMaxInMemoryPlaintext) {
    return make_unexpected(plaintext_over_limit(header.original_size, kMaxInMemoryPlaintext));
  }
  // Everything sized by the header is had at once, the plaintext last.
  const std::size_t count = static_cast<std::size_t>(header.chunk_count);
  DecryptedFile result;
  std::vector<std::size_t> frame_at;
  std::vector<FrameOutcome> outcomes;
  try {
    frame_at.resize(count);
    outcomes.resize(count);
    reserve_big_buffer(result.plaintext, static_cast<std::size_t>(header.original_size));
    result.plaintext.resize(static_cast<std::size_t>(header.original_size));
  } catch (const std::bad_alloc&) {
    return too_large(
        fmt::format("cannot hold a plaintext of {} bytes in memory", header.original_size));
  }

  // Every frame is opened straight into its place in the plaintext, on as many cores as the size
  // makes worth it (a small file on this thread alone); the calling thread hashes the chunks in
  // order as they are done. The first failed chunk in order is the error, as if the frames had gone
  // through a ChunkDecoder one by one.
  std::size_t at = static_cast<std::size_t>(frames_at);
  for (std::size_t i = 0; i < count; ++i) {
    frame_at[i] = at;
    at += static_cast<std::size_t>(header.chunk_frame_sizes[i]);
  }
  FirstFailedChunk first_error;
  auto chunk_span = [&](std::size_t i) {
    return std::span<std::uint8_t>(result.plaintext)
        .subspan(static_cast<std::size_t>(i * header.chunk_size),
                 static_cast<std::size_t>(expected_chunk_length(header, i)));
  };
  Sha256 root;
  std::uint64_t decoded = 0;
  run_chunk_tasks(
      count, workers_for(header.original_size),
      [&](std::size_t i) {
        if (first_error.before(i)) return;  // an earlier chunk failed
        const auto frame =
            file.subspan(frame_at[i], static_cast<std::size_t>(header.chunk_frame_sizes[i]));
        try {
          auto opened = open_frame_into(header, key, i, frame, chunk_span(i));
          if (opened) return;
          outcomes[i].error = std::move(opened).error();
        } catch (const std::bad_alloc&) {
          outcomes[i].out_of_memory = true;
        }
        first_error.fail(i);
      },
      [&](std::size_t i) {
        if (first_error.at_or_before(i)) return;
        decoded += chunk_span(i).size();
        root.update(chunk_span(i));
      });
  for (FrameOutcome& outcome : outcomes) {
    if (outcome.out_of_memory) return make_unexpected(out_of_memory_error());
    if (outcome.error) return make_unexpected(std::move(*outcome.error));
  }
  // What the decoder's finish checks; every chunk had exactly its expected length.
  if (decoded != header.original_size) {
    return make_unexpected(ContainerError::invalid_header("decoded size != originalSize"));
  }
  if (!constant_time_equal(hex32(root.finish()), header.file_root_hash)) {
    return error_of(ContainerErrorKind::RootHashMismatch);
  }

  const ByteView plaintext = result.plaintext;
  result.safe_name = sanitize_filename(header.original_filename);
  result.mime = std::string(sniff_mime(plaintext.first(std::min(plaintext.size(), kSniffBytes))));
  result.executable = has_dangerous_extension(result.safe_name) || is_dangerous_mime(result.mime);
  result.header = std::move(header);
  return result;
}

}  // namespace

ContainerError plaintext_over_limit(std::uint64_t size, std::uint64_t limit) {
  return ContainerError::with_detail(
      ContainerErrorKind::FileTooLarge,
      fmt::format("plaintext of {} bytes exceeds the in-memory limit of {} bytes", size, limit));
}

Result<InnerHeader, ContainerError> open_inner_header(const FileKey& key, ByteView outer_header,
                                                      ByteView sealed_inner_header) {
  return catching_out_of_memory(
      [&] { return open_and_check_inner_header(key, outer_header, sealed_inner_header); });
}

Result<DecryptedFile, ContainerError> decrypt_container(ByteView file, const FileKey& key) {
  return catching_out_of_memory([&] { return decrypt_in_memory(file, key); });
}

}  // namespace korvo
