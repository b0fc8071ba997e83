// The two JSON records of a box's manifest: what the upload sends (ManifestRequest) and what the
// download reads back (ManifestResponse), with the strict decoding of the latter's Base64 members.
//
//   ManifestRequest, written compact in this key order:
//     {"outerHeaderBase64":"<19 bytes, 28 chars>","encryptedManifestBase64":"<sealed inner
//     header>",
//      "chunkHashes":["<64 hex>",...],"chunkCount":N,"chunkSize":1048576,
//      "totalEncryptedSize":N,"ttlSec":86400}
//   ManifestResponse: {"outerHeaderBase64":"...","encryptedManifestBase64":"..."} (other members
//     skipped), or the array ["...","..."] of the two strings in that order.
//
// Plain values and pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "container/container_error.h"
#include "container/container_format.h"

namespace korvo::net {

inline constexpr std::uint64_t kManifestTtlSec = 86'400;

struct ManifestRequest {
  std::string outer_header_base64;
  std::string encrypted_manifest_base64;
  std::vector<std::string> chunk_hashes;
  std::uint64_t chunk_count = 0;
  std::uint64_t chunk_size = kWriterChunkSize;
  std::uint64_t total_encrypted_size = 0;
  std::uint64_t ttl_sec = kManifestTtlSec;
};

struct ManifestResponse {
  std::string outer_header_base64;
  std::string encrypted_manifest_base64;
};

// The largest manifest answer worth reading: the two members at their largest (a sealed inner
// header of 1 MiB in Base64, an outer header) with room for the keys, white space and members of
// the server's own. A longer answer is a body error and is not read further.
inline constexpr std::size_t kMaxManifestAnswerBytes =
    4 * ((kMaxInnerHeaderLength + 2) / 3) + 28 + 65'536;

std::string manifest_request_json(const ManifestRequest& request);

// The strict reading of an answer body; every failure is Network "error decoding response body".
Result<ManifestResponse, ContainerError> read_manifest_response(std::string_view body);

// The container's first two parts, decoded from standard Base64.
struct ManifestParts {
  Bytes outer_header;
  Bytes sealed_inner_header;
};

// Strict standard Base64 of both members, outer first: InvalidHeader "bad outer base64", then
// "bad inner base64".
Result<ManifestParts, ContainerError> decode_manifest_parts(const ManifestResponse& response);

}  // namespace korvo::net
