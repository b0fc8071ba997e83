// The container reader: the inner header opened and checked, and whole containers decrypted.
//
// Nothing in a container is trusted before it is checked: sizes and ranges first, then
// authentication, then the content of what was authenticated. open_inner_header starts the
// streaming shape (then ChunkDecoder, chunk_decoder.h); decrypt_container reads a whole container
// held in memory, opening its frames on several cores when it is large enough, and reports the same
// first error a ChunkDecoder fed the frames in order would. The key is borrowed: the caller wipes
// its own copy. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "container/container_error.h"
#include "container/inner_header.h"
#include "crypto/file_key.h"

namespace korvo {

// decrypt_container holds the whole plaintext in memory; a header that announces more than this
// is refused before anything is allocated (the vault code refuses larger files on disk alike).
inline constexpr std::uint64_t kMaxInMemoryPlaintext = std::uint64_t{512} * 1024 * 1024;

// FileTooLarge for a header that announces a plaintext of `size` bytes over `limit`.
ContainerError plaintext_over_limit(std::uint64_t size, std::uint64_t limit);

struct DecryptedFile {
  Bytes plaintext;
  InnerHeader header;
  std::string safe_name;  // sanitize_filename(header.original_filename)
  std::string mime;       // sniffed from the plaintext; the stored originalMime is not used
  bool executable = false;
};

// Checks, in order: the outer header, the sealed header's length, its nonce, its authentication,
// its JSON, then its values (check_inner_header).
Result<InnerHeader, ContainerError> open_inner_header(const FileKey& key, ByteView outer_header,
                                                      ByteView sealed_inner_header);

// A whole container held in memory. Refuses a plaintext over kMaxInMemoryPlaintext.
Result<DecryptedFile, ContainerError> decrypt_container(ByteView file, const FileKey& key);

}  // namespace korvo
