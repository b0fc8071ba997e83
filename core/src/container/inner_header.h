// InnerHeader: the JSON record sealed inside every container, its exact text and its checks.
//
// serialize_inner_header produces the one compact text that is sealed (its length goes into the
// outer header); read_inner_header_json accepts the object or array form; check_inner_header
// applies the value rules in their fixed order. Plain value type and pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "container/container_error.h"
#include "json/json_writer.h"

namespace korvo {

struct InnerHeader {
  std::string original_filename;  // sanitized; at most 255 bytes
  std::string original_mime;      // sniffed; at most 127 bytes
  std::uint64_t original_size = 0;
  std::uint64_t compressed_size = 0;  // sum of the stored chunk lengths
  std::uint64_t chunk_size = 0;
  std::uint64_t chunk_count = 0;
  std::string compression_alg;                    // "none" or "gzip"
  std::vector<std::string> ciphertext_hash_list;  // SHA-256 hex of each whole frame
  std::string file_root_hash;                     // SHA-256 hex of the whole plaintext
  std::vector<std::uint64_t> chunk_frame_sizes;   // length of each frame

  bool operator==(const InnerHeader&) const = default;
};

// The compact JSON text: the ten members in order, no white space. The writer cannot fail on
// texts and numbers written to memory, so neither can this.
std::string serialize_inner_header(const InnerHeader& header);

// The two list members, shared with the upload's own header code: `"key":["hex",...]` and
// `"key":[1,2,...]`.
void write_hash_list_field(json::JsonWriter& writer, std::string_view key,
                           const std::vector<std::string>& hashes);
void write_frame_sizes_field(json::JsonWriter& writer, std::string_view key,
                             const std::vector<std::uint64_t>& sizes);

// Reads the decrypted JSON text (object or ten-element array form). Every failure is
// InvalidHeader "inner header invalid JSON".
Result<InnerHeader, ContainerError> read_inner_header_json(std::string_view text);

// The value checks of a decrypted header, in order; `gzipped` is the outer header's flag.
Result<void, ContainerError> check_inner_header(const InnerHeader& header, bool gzipped,
                                                std::uint64_t total_encrypted_size);

}  // namespace korvo
