// The box API on the wire: the four requests of the transfer and the answers each side accepts.
//
//   store manifest  POST {base}/api/box/{boxId}/manifest     content-type application/json
//   store chunk     POST {base}/api/box/{boxId}/chunks/{i}   content-type application/octet-stream
//   read manifest   GET  {base}/api/box/{boxId}/manifest     answer: a ManifestResponse
//   read chunk      GET  {base}/api/box/{boxId}/chunks/{i}   answer: the frame of chunk i
//
// The box identifier goes into the address as one path segment: every byte but the unreserved
// characters of URLs (letters, digits, "-", ".", "_", "~") is percent-encoded, and so are the dots
// of "." and "..", which would otherwise step out of the segment. An identifier that the upload
// makes (base64url) goes in unchanged, and no identifier reaches another path.
//
// Statuses appear in texts as "{code} {registered phrase}" (http_status.h). Answer bodies are
// bounded: the answers to the two POSTs are never used, a manifest is read no further than the
// largest valid one, and a chunk no further than one byte past its expected frame size, so that a
// frame that is too long still reaches the decoder's frame-size check. Memory stays flat whatever
// the server sends.
//
// Each function blocks its thread for one exchange (at most the client's time limit). Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "container/container_error.h"
#include "net/box_manifest.h"
#include "net/http_client.h"
#include "net/transfer_client.h"

namespace korvo::net {

std::string manifest_url(std::string_view base, std::string_view box_id);
std::string chunk_url(std::string_view base, std::string_view box_id, std::uint64_t index);

// One POST of the manifest, no retry: Network with the client's text when it gets no answer,
// "manifest HTTP {}" for a status outside 200-299.
Result<void, ContainerError> store_manifest(const TransferClient& client, std::string_view box_id,
                                            const ManifestRequest& manifest);

// One POST of a frame to `url`: the answer's status, or the client's failure. The chunk task
// decides what either means.
Result<int, HttpError> post_chunk_once(const HttpClient& client, const std::string& url,
                                       ByteView frame);

// GET of the manifest: Network with the client's text, "manifest HTTP {}", or "error decoding
// response body"; a body longer than kMaxManifestAnswerBytes is a body error.
Result<ManifestResponse, ContainerError> read_manifest(const TransferClient& client,
                                                       std::string_view box_id);

// GET of chunk `index`'s frame, keeping at most `expected_frame_size` + 1 bytes: Network with the
// client's text, ChunkGone for 410, "chunk #{} HTTP {}" for another status outside 200-299. The
// frame is read into the storage of `buffer`, which a caller reading many frames reserves once
// and hands back each time.
Result<Bytes, ContainerError> read_chunk(const TransferClient& client, std::string_view box_id,
                                         std::uint64_t index, std::uint64_t expected_frame_size,
                                         Bytes buffer = {});

}  // namespace korvo::net
