#include "net/download.h"

#include <algorithm>

#include "container/chunk_decoder.h"
#include "container/container_format.h"
#include "container/container_reader.h"
#include "json/json_writer.h"
#include "net/box_api.h"
#include "net/box_manifest.h"
#include "net/partial_file.h"
#include "safety/filename_rules.h"
#include "safety/mime_rules.h"
#include "safety/mime_sniff.h"

namespace korvo::net {
namespace {

// The largest frame of the file, which the buffer for frames is reserved for (one byte more, so
// that a frame one byte too long is read whole and still fails the decoder's size check).
std::uint64_t largest_frame(const InnerHeader& header) {
  std::uint64_t largest = 0;
  for (const std::uint64_t size : header.chunk_frame_sizes) largest = std::max(largest, size);
  return largest;
}

// Steps 7 to 9: every chunk through the decoder into the partial file. Gives the first bytes of
// the file, kept for sniffing. The next frame is requested only once this one has passed the
// decoder's checks, so the first failure ends the download with no request left open; what
// overlaps the next request is the write of this chunk's plaintext. One buffer for frames and
// two for plaintexts (the one being written and the one being decoded) serve the whole file.
Result<Bytes, ContainerError> receive_chunks(const TransferClient& client, std::string_view box_id,
                                             ChunkDecoder& decoder, PartialFile& partial,
                                             const EventEmitter& emit) {
  const InnerHeader& header = decoder.header();
  Bytes frame;
  frame.reserve(static_cast<std::size_t>(largest_frame(header)) + 1);
  Bytes kept;
  for (std::uint64_t index = 0; index < header.chunk_count; ++index) {
    KORVO_ASSIGN_OR_RETURN(frame, read_chunk(client, box_id, index, header.chunk_frame_sizes[index],
                                             std::move(frame)));
    Bytes plaintext = partial.take_spare();
    KORVO_RETURN_IF_ERROR(decode_chunk_append(decoder, frame, plaintext));
    if (index == 0) {
      kept.assign(plaintext.begin(),
                  plaintext.begin() + static_cast<std::ptrdiff_t>(
                                          std::min<std::size_t>(plaintext.size(), kSniffBytes)));
    }
    KORVO_RETURN_IF_ERROR(partial.append(std::move(plaintext)));
    (void)emit_transfer_progress(emit, kDownloadProgressEvent, index + 1, header.chunk_count);
  }
  KORVO_RETURN_IF_ERROR(partial.finish_writes());
  KORVO_RETURN_IF_ERROR(finish_decoder(decoder));
  return kept;
}

}  // namespace

std::string download_result_json(const DownloadResult& result) {
  json::JsonWriter w;
  w.begin_object();
  w.key("filename").string(result.filename);
  w.key("mime").string(result.mime);
  w.key("originalSize").u64(result.original_size);
  w.key("executable").boolean(result.executable);
  w.end_object();
  return w.take();
}

Result<DownloadResult, ContainerError> download_file(const TransferClient& client,
                                                     std::string_view box_id, const FileKey& key,
                                                     const std::filesystem::path& folder,
                                                     const EventEmitter& emit,
                                                     TaskRuntime& runtime) {
  KORVO_ASSIGN_OR_RETURN(const ManifestResponse manifest, read_manifest(client, box_id));
  KORVO_ASSIGN_OR_RETURN(const ManifestParts parts, decode_manifest_parts(manifest));
  KORVO_ASSIGN_OR_RETURN(const InnerHeader header,
                         open_inner_header(key, parts.outer_header, parts.sealed_inner_header));
  const std::string name = sanitize_filename(header.original_filename);
  const std::filesystem::path final_path = folder / name;
  const std::filesystem::path partial_path = folder / (name + std::string(kPartialSuffix));
  ChunkDecoder decoder(header, key);  // its key copy is wiped when it goes, on every way out

  KORVO_ASSIGN_OR_RETURN(PartialFile partial, PartialFile::create(partial_path, runtime));
  auto kept = receive_chunks(client, box_id, decoder, partial, emit);
  // The partial file is closed, and so unlocked, only after its removal or rename: until then no
  // other download may take its name.
  if (!kept) {
    partial.remove();
    partial.close();
    return make_unexpected(std::move(kept).error());
  }
  auto renamed = partial.rename_onto(final_path);
  partial.close();
  KORVO_RETURN_IF_ERROR(renamed);

  DownloadResult result;
  result.filename = name;
  result.mime = std::string(sniff_mime(*kept));
  result.original_size = header.original_size;
  result.executable = has_dangerous_extension(name) || is_dangerous_mime(result.mime);
  return result;
}

}  // namespace korvo::net
