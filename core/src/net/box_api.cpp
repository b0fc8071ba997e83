/*
 * Builds the box API's addresses and performs its four exchanges through the transfer client,
 * turning failures to get an answer and statuses outside 200-299 into ContainerError values. Every
 * request caps the answer body through options that set the overflow mode to kStop. Only
 * read_manifest treats a truncated answer as an error. read_chunk keeps one byte beyond the
 * expected frame size and leaves the length check to the caller. path_segment percent-encodes the
 * box identifier so that it stays a single path segment.
 */
#include "net/box_api.h"

#include <fmt/format.h>

#include <utility>

#include "net/http_url.h"

namespace korvo::net {
namespace {

// The answers to the two POSTs are never used. A short one is read to its end, so that its
// connection can serve the next request; a longer one ends the exchange.
constexpr std::size_t kUnusedAnswerBytes = 64 * 1024;

// The cap applies with overflow set to kStop; callers that care check the answer's truncated flag.
RequestOptions bounded(std::size_t max_body) {
  RequestOptions options(max_body);
  options.overflow = BodyOverflow::kStop;
  return options;
}

// Reported as a Network error with the HTTP client's text for a body error.
ContainerError body_error() {
  return network_error(std::string(http_error_kind_text(HttpErrorKind::kBody)));
}

// Every byte but the unreserved characters of URLs.
bool is_reserved(unsigned char c) {
  // Letters, digits, "-", ".", "_" and "~" are kept, and every other byte is encoded.
  return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~');
}

bool every_byte(unsigned char) { return true; }

// The identifier as one path segment, which no address parser reads as more than that: the dots
// of "." and "..", which would step out of it, are encoded too.
std::string path_segment(std::string_view box_id) {
  // Only the exact identifiers "." and ".." have every byte encoded. An identifier such as "a..b"
  // keeps its dots, since they are unreserved and cannot act as a dot segment there.
  const bool dots_only = box_id == "." || box_id == "..";
  return percent_encode(box_id, dots_only ? &every_byte : &is_reserved);
}

}  // namespace

std::string manifest_url(std::string_view base, std::string_view box_id) {
  return fmt::format("{}/api/box/{}/manifest", base, path_segment(box_id));
}

std::string chunk_url(std::string_view base, std::string_view box_id, std::uint64_t index) {
  return fmt::format("{}/api/box/{}/chunks/{}", base, path_segment(box_id), index);
}

Result<void, ContainerError> store_manifest(const TransferClient& client, std::string_view box_id,
                                            const ManifestRequest& manifest) {
  const std::string body = manifest_request_json(manifest);
  // body stays alive as a local for the whole blocking call, so the byte view over it remains
  // valid.
  auto answer = client.client.post(manifest_url(client.base, box_id), as_bytes(body),
                                   "application/json", bounded(kUnusedAnswerBytes));
  if (!answer) return make_unexpected(network_error(answer.error()));
  if (!answer->head.is_success()) {
    return make_unexpected(network_error("manifest HTTP " + answer->status_text()));
  }
  return {};
}

Result<int, HttpError> post_chunk_once(const HttpClient& client, const std::string& url,
                                       ByteView frame) {
  KORVO_ASSIGN_OR_RETURN(
      const HttpResponse answer,
      client.post(url, frame, "application/octet-stream", bounded(kUnusedAnswerBytes)));
  // Any status is returned as it is; the caller decides what it means.
  return answer.status();
}

Result<ManifestResponse, ContainerError> read_manifest(const TransferClient& client,
                                                       std::string_view box_id) {
  auto answer =
      client.client.get(manifest_url(client.base, box_id), bounded(kMaxManifestAnswerBytes));
  if (!answer) return make_unexpected(network_error(answer.error()));
  if (!answer->head.is_success()) {
    return make_unexpected(network_error("manifest HTTP " + answer->status_text()));
  }
  // Truncation is checked after the status, so a failing status is the one reported.
  if (answer->truncated) return make_unexpected(body_error());
  return read_manifest_response(as_text(answer->body));
}

Result<Bytes, ContainerError> read_chunk(const TransferClient& client, std::string_view box_id,
                                         std::uint64_t index, std::uint64_t expected_frame_size,
                                         Bytes buffer) {
  auto answer = client.client.get(chunk_url(client.base, box_id, index),
                                  bounded(static_cast<std::size_t>(expected_frame_size) + 1),
                                  std::move(buffer));
  if (!answer) return make_unexpected(network_error(answer.error()));
  // 410 is tested before the general success check and becomes ChunkGone, with the index narrowed
  // to 32 bits.
  if (answer->status() == 410) {
    return make_unexpected(
        ContainerError::at_chunk(ContainerErrorKind::ChunkGone, static_cast<std::uint32_t>(index)));
  }
  if (!answer->head.is_success()) {
    return make_unexpected(
        network_error(fmt::format("chunk #{} HTTP {}", index, answer->status_text())));
  }
  // The body is moved out, so the caller gets the storage of the buffer it passed in.
  return std::move(answer->body);
}

}  // namespace korvo::net
