// Fuzzes the whole-file reader under the golden fixture's key, two ways per input:
//   1. the input as a container, as it is: sizes, headers and authentication are attacked;
//   2. the input as a container whose sealed parts hold their plaintext: the harness seals them
//      under the key (fixing the nonces and the frame hashes), so the inner header's values, the
//      frame checks, gunzip and the root hash are reached with content the fuzzer chose, as a
//      sender who holds the key could.
// Seeds: the golden containers and their unsealed forms.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "container/container_format.h"
#include "container/container_reader.h"
#include "container/container_writer.h"
#include "container/inner_header.h"
#include "container/outer_header.h"
#include "crypto/aead.h"
#include "crypto/nonce.h"
#include "crypto/sha256.h"

namespace korvo {
namespace {

// The key of core/src/container/testdata/golden_key.hex.
FileKey golden_key() {
  FileKey key;
  for (std::size_t i = 0; i < key.size(); ++i) {
    key.mutable_bytes()[i] = static_cast<std::uint8_t>(0xa0 + 7 * i);
  }
  return key;
}

void check(const Bytes& file, const FileKey& key) {
  auto opened = decrypt_container(file, key);
  if (!opened) {
    (void)container_error_text(opened.error());
    return;
  }
  if (opened->plaintext.size() != opened->header.original_size) std::abort();
  if (sha256_hex(opened->plaintext) != opened->header.file_root_hash) std::abort();
}

// Seals an unsealed container (see above); nothing when it cannot even be cut into pieces.
void seal_and_check(ByteView in, const FileKey& key) {
  auto outer = parse_outer_header(in);
  if (!outer || in.size() < kOuterHeaderSize + outer->inner_header_length) return;
  const ByteView header_area = in.subspan(kOuterHeaderSize, outer->inner_header_length);
  const ByteView json = header_area.subspan(kNonceSize, header_area.size() - kSealedHeaderOverhead);
  auto header = read_inner_header_json(as_text(json));
  if (!header) return;

  // Frames as the header lists them, each sealed at its place; hashes follow what was sealed.
  Bytes frames(in.begin() + static_cast<std::ptrdiff_t>(kOuterHeaderSize + header_area.size()),
               in.end());
  std::size_t at = 0;
  for (std::size_t i = 0; i < header->chunk_frame_sizes.size(); ++i) {
    const std::uint64_t size = header->chunk_frame_sizes[i];
    if (size < kFrameOverhead || size > frames.size() - at) break;
    const auto frame = std::span<std::uint8_t>(frames).subspan(at, static_cast<std::size_t>(size));
    const Bytes stored(frame.begin() + 16, frame.end() - 16);
    if (!seal_chunk_into(key, get_be32(frame.data()), stored, frame)) std::abort();
    if (i < header->ciphertext_hash_list.size())
      header->ciphertext_hash_list[i] = sha256_hex(frame);
    at += frame.size();
  }

  const std::string text = serialize_inner_header(*header);
  Bytes file(in.begin(), in.begin() + kOuterHeaderSize);
  put_be32(file.data() + 7, static_cast<std::uint32_t>(text.size() + kSealedHeaderOverhead));
  OuterHeaderBytes outer_bytes;
  std::copy_n(file.begin(), kOuterHeaderSize, outer_bytes.begin());
  const Nonce nonce = derive_inner_header_nonce(key.bytes());
  auto sealed = aead_seal(key.bytes(), nonce, outer_bytes, as_bytes(text));
  if (!sealed) std::abort();
  file.insert(file.end(), nonce.begin(), nonce.end());
  file.insert(file.end(), sealed->begin(), sealed->end());
  file.insert(file.end(), frames.begin(), frames.end());
  check(file, key);
}

}  // namespace
}  // namespace korvo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const korvo::FileKey key = korvo::golden_key();
  const korvo::ByteView in(data, size);
  korvo::check(korvo::Bytes(in.begin(), in.end()), key);
  korvo::seal_and_check(in, key);
  return 0;
}
