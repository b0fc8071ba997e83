// Test helpers for the container: fixed keys, sample data, and a container taken apart into its
// pieces so that tests can change one piece and put it back together (re-sealing what they change).
//
// Test code only. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "container/container_writer.h"
#include "container/inner_header.h"
#include "container/outer_header.h"
#include "crypto/file_key.h"

namespace korvo::container_testing {

// A key whose bytes are seed, seed + 1, ..., seed + 31.
FileKey fixed_key(std::uint8_t seed);

// Lines of text (sniffs as text/plain and compresses well).
Bytes text_data(std::size_t size);
// Bytes from a fixed pseudo-random sequence (does not compress).
Bytes noise_data(std::size_t size, std::uint32_t seed = 1);
// A PNG signature followed by noise: an already-compressed type, so never gzipped.
Bytes png_data(std::size_t size);

std::string hex_of(ByteView bytes);
Bytes bytes_of_hex(std::string_view hex);

// A container split into its pieces. `json` is the inner header's text as sealed.
struct Pieces {
  Bytes outer;  // 19 bytes
  std::string json;
  Bytes sealed_header;
  std::vector<Bytes> frames;

  // Outer header, sealed header, frames.
  Bytes join() const;
  // Sets innerHeaderLength and totalEncryptedSize from `json` and the frames, then seals `json`
  // again under `key` (the outer bytes are its associated data).
  Pieces& reseal(const FileKey& key);
  // Replaces the header with `header`'s text (then call reseal).
  Pieces& set_header(const InnerHeader& header);
  InnerHeader header() const;
  // Puts every frame's hash and size into the header, then reseals.
  Pieces& rehash(const FileKey& key);
};

// A container made by hand from its stored chunks (already gzip members when `header` says
// "gzip"): `header` gives the name, MIME, sizes, algorithm and root hash; the chunk count, hashes,
// frame sizes and compressed size are filled in from the frames.
Pieces assemble(const FileKey& key, InnerHeader header, const std::vector<Bytes>& stored);

Pieces split(const EncryptedContainer& container);

// Seals `json` as an inner header under `key` behind `outer`.
Bytes seal_header_json(const FileKey& key, ByteView outer, std::string_view json);

// A frame for chunk `index` sealed with everything right, from the stored bytes.
Bytes make_frame(const FileKey& key, std::uint32_t index, ByteView stored);

// Whether limit_address_space works here: not under a sanitizer, whose allocator reserves far more
// address space and aborts when an allocation fails.
bool can_limit_address_space();
// Caps this process's address space (the soft limit) at what it uses now plus `headroom` bytes, so
// that larger allocations fail. For a forked child (a death test) only.
bool limit_address_space(std::size_t headroom);

}  // namespace korvo::container_testing
