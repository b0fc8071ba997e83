/*
 * Writes the upload's manifest record as compact JSON in a fixed key order, reads the server's
 * answer through a record schema, and decodes the answer's two Base64 members into bytes. Every
 * decoding failure of the answer collapses into one Network error text.
 */
#include "net/box_manifest.h"

#include "base/base64.h"
#include "json/json_record.h"
#include "json/json_writer.h"
#include "net/http_error.h"
#include "net/transfer_client.h"

namespace korvo::net {
namespace {

const json::RecordSchema<ManifestResponse>& manifest_response_schema() {
  // A function-local static is built once on first use, and its initialisation is thread-safe in
  // C++.
  static const auto schema =
      json::RecordSchema<ManifestResponse>("ManifestResponse")
          .field("outerHeaderBase64", &ManifestResponse::outer_header_base64)
          .field("encryptedManifestBase64", &ManifestResponse::encrypted_manifest_base64);
  return schema;
}

}  // namespace

std::string manifest_request_json(const ManifestRequest& request) {
  json::JsonWriter w;
  w.begin_object();
  // The key order in the output follows the order of these calls.
  w.key("outerHeaderBase64").string(request.outer_header_base64);
  w.key("encryptedManifestBase64").string(request.encrypted_manifest_base64);
  w.key("chunkHashes").begin_array();
  // An empty hash list is written as [].
  for (const auto& hash : request.chunk_hashes) w.string(hash);
  w.end_array();
  w.key("chunkCount").u64(request.chunk_count);
  w.key("chunkSize").u64(request.chunk_size);
  w.key("totalEncryptedSize").u64(request.total_encrypted_size);
  w.key("ttlSec").u64(request.ttl_sec);
  w.end_object();
  return w.take();
}

Result<ManifestResponse, ContainerError> read_manifest_response(std::string_view body) {
  auto read = json::decode_record(body, manifest_response_schema());
  // The decoder's own error detail is dropped in favour of the single decode text.
  if (!read) {
    return make_unexpected(
        network_error(std::string(http_error_kind_text(HttpErrorKind::kDecode))));
  }
  return std::move(read).value();
}

Result<ManifestParts, ContainerError> decode_manifest_parts(const ManifestResponse& response) {
  auto outer = base64_decode(response.outer_header_base64);
  // The outer member is checked first, so when both are bad, only the outer error is reported.
  if (!outer) return make_unexpected(ContainerError::invalid_header("bad outer base64"));
  auto inner = base64_decode(response.encrypted_manifest_base64);
  if (!inner) return make_unexpected(ContainerError::invalid_header("bad inner base64"));
  return ManifestParts{std::move(outer).value(), std::move(inner).value()};
}

}  // namespace korvo::net
