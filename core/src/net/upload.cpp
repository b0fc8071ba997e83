/*
 * Uploads one local file into a new box. It takes the size, counts the chunks, derives the name,
 * makes a fresh key, runs the first pass, seals both headers, stores the manifest, and only then
 * starts one chunk task per chunk and collects their results in chunk order. The first pass and
 * every chunk task each read the file from its path. The chunk tasks share the key, path, base
 * URL, box id, hash list and buffer pool through shared pointers, so these can outlive
 * upload_file. Every step hands a ContainerError back through the KORVO macros, so the first
 * failure ends the upload; a result and token come only after every chunk has been collected.
 */
#include "net/upload.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "base/base64.h"
#include "base/task.h"
#include "base/task_semaphore.h"
#include "container/container_format.h"
#include "container/container_writer.h"
#include "container/inner_header.h"
#include "container/outer_header.h"
#include "crypto/random.h"
#include "json/json_writer.h"
#include "net/box_api.h"
#include "net/chunk_upload.h"
#include "net/file_operation.h"
#include "net/first_pass.h"
#include "net/source_file.h"
#include "safety/filename_rules.h"

namespace korvo::net {
namespace {

constexpr std::string_view kUnnamedUpload = "file_001";
constexpr std::size_t kBoxIdBytes = 18;

// Ceiling division, with an empty file still taking one chunk. For example, with a chunk size of 1
// MiB: 0 bytes gives 1 chunk, 1 MiB gives 1, and 1 MiB + 1 gives 2.
std::uint64_t chunk_count_for(std::uint64_t size) {
  return size == 0 ? 1 : size / kWriterChunkSize + (size % kWriterChunkSize != 0);
}

// The text names both counts, for example "file needs 4097 chunks (max 4096)".
ContainerError too_many_chunks(std::uint64_t count) {
  return ContainerError::with_detail(
      ContainerErrorKind::FileTooLarge,
      fmt::format("file needs {} chunks (max {})", count, kMaxChunkCount));
}

// Step 1, on the blocking pool.
Result<std::uint64_t, ContainerError> query_size(const std::filesystem::path& path,
                                                 TaskRuntime& runtime) {
  // A failed size query, such as a missing path, is wrapped as an Io ContainerError before
  // anything is opened.
  return run_file_operation(runtime, [&]() -> Result<std::uint64_t, ContainerError> {
    auto size = file_size_of(path);
    if (!size) return make_unexpected(ContainerError::io_error(std::move(size).error()));
    return *size;
  });
}

// Steps 5 and 6: the file is open for the first pass only; chunk tasks open it again.
Result<FirstPass, ContainerError> first_pass(const std::filesystem::path& path, std::uint64_t size,
                                             std::uint64_t count, CompressMode mode,
                                             const FileKey& key, TaskRuntime& runtime) {
  // Only the open runs as a file operation. The SourceFile then lives in this frame until
  // first_pass returns, after run_first_pass has read it.
  KORVO_ASSIGN_OR_RETURN(
      const SourceFile file,
      run_file_operation(runtime, [&]() -> Result<SourceFile, ContainerError> {
        auto opened = SourceFile::open(path);
        if (!opened) return make_unexpected(ContainerError::io_error(std::move(opened).error()));
        return std::move(opened).value();
      }));
  return run_first_pass(file, size, count, mode, key, runtime);
}

InnerHeader inner_header_of(std::string name, const FirstPass& pass, std::uint64_t size,
                            std::uint64_t count) {
  InnerHeader h;
  h.original_filename = std::move(name);
  h.original_mime = pass.mime;
  h.original_size = size;
  h.compressed_size = pass.compressed_size;
  // Every chunk holds kWriterChunkSize bytes of plaintext except possibly the last.
  // compression_alg records the first pass's single decision for the whole file.
  h.chunk_size = kWriterChunkSize;
  h.chunk_count = count;
  h.compression_alg = std::string(pass.compressed ? kCompressionGzip : kCompressionNone);
  // Hashes, root hash and frame sizes come from the first pass; each chunk task must produce the
  // same frames, because the manifest announces these hashes.
  h.ciphertext_hash_list = pass.frame_hashes;
  h.file_root_hash = pass.root_hash;
  h.chunk_frame_sizes = pass.frame_sizes;
  return h;
}

// The two headers of the box: the outer header announces the sealed inner header's length, so the
// inner header's text is measured first.
struct BoxHeaders {
  OuterHeaderBytes outer{};
  Bytes sealed_inner;
};

Result<BoxHeaders, ContainerError> seal_headers(const FileKey& key, const InnerHeader& header,
                                                bool compressed, std::uint64_t total) {
  // The header is serialized here only to learn its length. The outer header must carry the sealed
  // length (text plus kSealedHeaderOverhead) before sealing, because seal_inner_header takes the
  // outer header as input.
  const std::size_t json_size = serialize_inner_header(header).size();
  BoxHeaders headers;
  KORVO_ASSIGN_OR_RETURN(headers.outer,
                         build_outer_header(compressed ? kFlagsGzip : kFlagsPlain,
                                            json_size + kSealedHeaderOverhead, total));
  KORVO_ASSIGN_OR_RETURN(headers.sealed_inner, seal_inner_header(key, headers.outer, header));
  return headers;
}

ManifestRequest manifest_of(const BoxHeaders& headers, const InnerHeader& header,
                            std::uint64_t total) {
  ManifestRequest m;
  // Both headers travel base64-encoded next to the plain hash list and counts that describe each
  // chunk to come.
  m.outer_header_base64 = base64_encode(headers.outer);
  m.encrypted_manifest_base64 = base64_encode(headers.sealed_inner);
  m.chunk_hashes = header.ciphertext_hash_list;
  m.chunk_count = header.chunk_count;
  m.chunk_size = kWriterChunkSize;
  m.total_encrypted_size = total;
  m.ttl_sec = kManifestTtlSec;
  return m;
}

using ChunkHandle = JoinHandle<Result<void, ContainerError>>;

// Step 10: every chunk task is started, in order, each once a permit is free; no result is looked
// at, so all of them start even after one has failed.
std::vector<ChunkHandle> start_chunk_tasks(const TransferClient& client,
                                           const std::filesystem::path& path,
                                           const std::string& box_id, const InnerHeader& header,
                                           bool compressed, const FileKey& key, std::size_t allowed,
                                           TaskRuntime& runtime) {
  // An allowed of 0 still gives one permit, and anything above kMaxChunkTasks is capped: allowed 9
  // gives 6 permits, allowed 2 gives 2.
  Semaphore permits(allowed == 0 ? 1 : std::min(allowed, kMaxChunkTasks));
  // Everything a task needs sits behind a shared pointer, so each task keeps it alive while it
  // runs, even after upload_file has returned on an earlier chunk's failure.
  const SharedFileKey shared_key = make_shared_file_key(key);
  const auto shared_path = std::make_shared<const std::filesystem::path>(path);
  const auto shared_base = std::make_shared<const std::string>(client.base);
  const auto shared_box = std::make_shared<const std::string>(box_id);
  const auto hashes = std::make_shared<const std::vector<std::string>>(header.ciphertext_hash_list);
  const auto buffers = std::make_shared<ChunkBufferPool>(kWriterChunkSize, compressed);

  std::vector<ChunkHandle> handles;
  handles.reserve(header.chunk_count);
  for (std::uint64_t index = 0; index < header.chunk_count; ++index) {
    // permits.acquire() holds this loop until a permit is free, and the permit goes into the task.
    // With 6 chunks and 4 permits, the fifth task starts only after one of the first four ends,
    // and the function returns only once the last task has started.
    ChunkTask task{index,       kWriterChunkSize, compressed,        shared_key,
                   shared_path, shared_base,      shared_box,        hashes,
                   buffers,     client.client,    permits.acquire(), &runtime};
    handles.push_back(runtime.spawn(
        [task = std::move(task)]() mutable { return upload_chunk(std::move(task)); }));
  }
  return handles;
}

// Step 11: results in chunk order, an event per success. Handles not yet collected when one fails
// are let go: their tasks run on and their results are never read.
Result<void, ContainerError> collect_chunk_tasks(std::vector<ChunkHandle>& handles,
                                                 const EventEmitter& emit) {
  const std::uint64_t total = handles.size();
  std::uint64_t done = 0;
  for (ChunkHandle& handle : handles) {
    // join waits for this one task. A task that could not be joined becomes a network error, while
    // a task's own ContainerError is returned unchanged.
    auto joined = handle.join();
    if (!joined) return make_unexpected(network_error(joined.error().text));
    KORVO_RETURN_IF_ERROR(*joined);
    // done counts collected chunks, so events read 1 through total in chunk order even when later
    // chunks finish first. The emit result is ignored, so an event that cannot be sent never stops
    // the upload.
    ++done;
    (void)emit_transfer_progress(emit, kUploadProgressEvent, done, total);
  }
  return {};
}

}  // namespace

// Writes the members in this fixed order, with camelCase keys.
std::string upload_result_json(const UploadResult& result) {
  json::JsonWriter w;
  w.begin_object();
  w.key("boxId").string(result.box_id);
  w.key("fileKeyB64url").string(result.file_key_b64url);
  w.key("token").string(result.token);
  w.key("chunkCount").u64(result.chunk_count);
  w.key("totalEncryptedSize").u64(result.total_encrypted_size);
  w.key("compressed").boolean(result.compressed);
  w.end_object();
  return w.take();
}

std::string random_box_id() {
  // 18 bytes encode to exactly 24 base64url characters with no padding (18 / 3 * 4).
  std::array<std::uint8_t, kBoxIdBytes> bytes{};
  fill_random(bytes);
  return base64url_encode(bytes);
}

std::string upload_file_name(const std::filesystem::path& path) {
  std::string last;
  // Keeps the last component that is neither empty nor ".": "/tmp/in/report.pdf/" ends in an empty
  // component and "/tmp/in/." in ".", so these give "report.pdf" and "in". A lone "/" keeps "/"
  // itself, which, like "..", falls back to kUnnamedUpload.
  for (const auto& part : path) {
    const std::string text = part.string();
    if (!text.empty() && text != ".") last = text;
  }
  const bool usable = !last.empty() && last != ".." && last != "/";
  // The fallback goes through sanitize_filename too; for example, "a:b?.txt" becomes "a_b_.txt".
  return sanitize_filename(usable ? last : kUnnamedUpload);
}

Result<UploadResult, ContainerError> upload_file(const TransferClient& client,
                                                 const std::filesystem::path& path,
                                                 CompressMode mode, std::size_t allowed,
                                                 const EventEmitter& emit, TaskRuntime& runtime) {
  KORVO_ASSIGN_OR_RETURN(const std::uint64_t size, query_size(path, runtime));
  const std::uint64_t count = chunk_count_for(size);
  // Refused before a key is made or the file is opened, so an oversized file costs no read and no
  // request.
  if (count > kMaxChunkCount) return make_unexpected(too_many_chunks(count));
  std::string name = upload_file_name(path);
  const FileKey key = generate_file_key();  // wiped on every way out from here on
  KORVO_ASSIGN_OR_RETURN(const FirstPass pass, first_pass(path, size, count, mode, key, runtime));

  const InnerHeader header = inner_header_of(std::move(name), pass, size, count);
  KORVO_ASSIGN_OR_RETURN(const BoxHeaders headers,
                         seal_headers(key, header, pass.compressed, pass.total_encrypted_size));
  const std::string box_id = random_box_id();
  // A manifest failure returns here, so no chunk task is ever started for a box whose manifest was
  // not stored.
  KORVO_RETURN_IF_ERROR(
      store_manifest(client, box_id, manifest_of(headers, header, pass.total_encrypted_size)));

  std::vector<ChunkHandle> handles =
      start_chunk_tasks(client, path, box_id, header, pass.compressed, key, allowed, runtime);
  // On a chunk's failure this returns with later handles uncollected; their tasks keep the shared
  // key and buffers alive through their shared pointers.
  KORVO_RETURN_IF_ERROR(collect_chunk_tasks(handles, emit));

  UploadResult result;
  result.box_id = box_id;
  // The 32-byte key gives 43 base64url characters, so the token is 10 + 24 + 1 + 43 + 1 = 79
  // characters.
  result.file_key_b64url = base64url_encode(key.bytes());
  result.token = fmt::format("[KORVO-v1:{}:{}]", result.box_id, result.file_key_b64url);
  result.chunk_count = count;
  result.total_encrypted_size = pass.total_encrypted_size;
  result.compressed = pass.compressed;
  return result;
}

}  // namespace korvo::net
