/*
 * Writes, reads and checks the InnerHeader record. The text is built member by member through
 * JsonWriter in a fixed order. Reading goes through one shared RecordSchema whose ten keys are
 * listed in that same order. check_inner_header is a chain of early returns, so only the first
 * rule that fails is reported. Several later rules depend on earlier ones having passed.
 */
#include "container/inner_header.h"

#include <algorithm>

#include "container/container_format.h"
#include "json/json_record.h"

namespace korvo {
namespace {

// Exactly 64 characters, digits or lowercase a to f only; uppercase hex is refused.
bool is_lower_hex64(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Every detail passed here becomes an InvalidHeader error; the chunk-count rules use
// ChunkCountInvalid instead.
Unexpected<ContainerError> invalid(std::string detail) {
  return make_unexpected(ContainerError::invalid_header(std::move(detail)));
}

const json::RecordSchema<InnerHeader>& inner_header_schema() {
  // A function-local static, so the schema is built once on first use, and C++ makes that first
  // construction thread-safe.
  static const auto schema = json::RecordSchema<InnerHeader>("InnerHeader")
                                 .field("originalFilename", &InnerHeader::original_filename)
                                 .field("originalMime", &InnerHeader::original_mime)
                                 .field("originalSize", &InnerHeader::original_size)
                                 .field("compressedSize", &InnerHeader::compressed_size)
                                 .field("chunkSize", &InnerHeader::chunk_size)
                                 .field("chunkCount", &InnerHeader::chunk_count)
                                 .field("compressionAlg", &InnerHeader::compression_alg)
                                 .field("ciphertextHashList", &InnerHeader::ciphertext_hash_list)
                                 .field("fileRootHash", &InnerHeader::file_root_hash)
                                 .field("chunkFrameSizes", &InnerHeader::chunk_frame_sizes);
  return schema;
}

}  // namespace

void write_hash_list_field(json::JsonWriter& writer, std::string_view key,
                           const std::vector<std::string>& hashes) {
  // An empty list writes `[]`.
  writer.key(key).begin_array();
  for (const std::string& hash : hashes) writer.string(hash);
  writer.end_array();
}

void write_frame_sizes_field(json::JsonWriter& writer, std::string_view key,
                             const std::vector<std::uint64_t>& sizes) {
  writer.key(key).begin_array();
  for (const std::uint64_t size : sizes) writer.u64(size);
  writer.end_array();
}

std::string serialize_inner_header(const InnerHeader& h) {
  json::JsonWriter writer;
  // Members are written in this fixed order, so equal headers always give byte-identical text.
  writer.begin_object()
      .key("originalFilename")
      .string(h.original_filename)
      .key("originalMime")
      .string(h.original_mime)
      .key("originalSize")
      .u64(h.original_size)
      .key("compressedSize")
      .u64(h.compressed_size)
      .key("chunkSize")
      .u64(h.chunk_size)
      .key("chunkCount")
      .u64(h.chunk_count)
      .key("compressionAlg")
      .string(h.compression_alg);
  write_hash_list_field(writer, "ciphertextHashList", h.ciphertext_hash_list);
  writer.key("fileRootHash").string(h.file_root_hash);
  write_frame_sizes_field(writer, "chunkFrameSizes", h.chunk_frame_sizes);
  writer.end_object();
  return writer.take();
}

Result<InnerHeader, ContainerError> read_inner_header_json(std::string_view text) {
  auto header = json::decode_record(text, inner_header_schema());
  // Every decode failure collapses into one text; the decoder's own error is dropped.
  if (!header) return invalid("inner header invalid JSON");
  return std::move(header).value();
}

Result<void, ContainerError> check_inner_header(const InnerHeader& h, bool gzipped,
                                                std::uint64_t total_encrypted_size) {
  if (h.original_filename.size() > kMaxOriginalFilenameBytes) {
    return invalid("originalFilename > 255 bytes");
  }
  if (h.original_mime.size() > kMaxOriginalMimeBytes) return invalid("invalid originalMime");
  if (h.compression_alg != kCompressionNone && h.compression_alg != kCompressionGzip) {
    return invalid("unknown compressionAlg");
  }
  const bool gzip = h.compression_alg == kCompressionGzip;
  if (gzipped != gzip) return invalid("outer flags disagree with compressionAlg");
  if (h.chunk_size < kMinChunkSize || h.chunk_size > kMaxChunkSize) {
    return invalid("invalid chunkSize");
  }
  if (h.chunk_count < 1 || h.chunk_count > kMaxChunkCount) {
    return make_unexpected(ContainerError::of(ContainerErrorKind::ChunkCountInvalid));
  }
  // Needed chunks are the size divided by chunk_size, rounded up, but 1 for an empty file; for
  // example 2,500 / 1,024 is 2 with 452 left over, so 3 are needed. chunk_size was range-checked
  // above, so the division cannot be by zero.
  const std::uint64_t needed =
      h.original_size == 0 ? 1
                           : h.original_size / h.chunk_size + (h.original_size % h.chunk_size != 0);
  if (h.chunk_count != needed) {
    return make_unexpected(ContainerError::of(ContainerErrorKind::ChunkCountInvalid));
  }
  // Checking the length first means the hash list and the frame list below each hold exactly
  // chunk_count entries.
  if (h.ciphertext_hash_list.size() != h.chunk_count ||
      !std::all_of(h.ciphertext_hash_list.begin(), h.ciphertext_hash_list.end(),
                   [](const std::string& s) { return is_lower_hex64(s); })) {
    return invalid("invalid ciphertextHashList");
  }
  if (!is_lower_hex64(h.file_root_hash)) return invalid("invalid fileRootHash");

  // Plain frames may exceed chunk_size only by the frame overhead; gzip frames get the larger
  // slack because a compressed chunk can be bigger than its input.
  const std::uint64_t max_frame = h.chunk_size + (gzip ? kGzipFrameSlack : kFrameOverhead);
  if (h.chunk_frame_sizes.size() != h.chunk_count ||
      !std::all_of(h.chunk_frame_sizes.begin(), h.chunk_frame_sizes.end(),
                   [&](std::uint64_t s) { return s >= kFrameOverhead && s <= max_frame; })) {
    return invalid("invalid chunkFrameSizes");
  }
  // At most 4,096 frames of at most 4,259,840 bytes: the sum cannot overflow.
  std::uint64_t sum = 0;
  for (const std::uint64_t s : h.chunk_frame_sizes) sum += s;
  // Every frame is at least kFrameOverhead, so the subtraction cannot wrap; for example frames
  // 1,056, 1,056 and 484 sum to 2,596, and minus 3 overheads of 32 gives 2,500.
  if (h.compressed_size != sum - kFrameOverhead * h.chunk_count) {
    return invalid("compressedSize mismatch");
  }
  if (!gzip) {
    if (h.compressed_size != h.original_size) {
      return invalid("uncompressed compressedSize != originalSize");
    }
    // chunk_count is at least 1 and equals the needed count, so this does not wrap; for example
    // 2,500 − 1,024 × 2 = 452, and an empty file gives 0.
    const std::uint64_t last = h.original_size - h.chunk_size * (h.chunk_count - 1);
    for (std::uint64_t i = 0; i < h.chunk_count; ++i) {
      // Every plain frame but the last holds a full chunk; for example 1,024 + 32 = 1,056, and the
      // last is 452 + 32 = 484.
      const std::uint64_t expected = (i + 1 < h.chunk_count ? h.chunk_size : last) + kFrameOverhead;
      if (h.chunk_frame_sizes[i] != expected) return invalid("uncompressed frame size mismatch");
    }
  }
  // The outer total is compared last, after the frames have been checked on their own terms.
  if (sum != total_encrypted_size) return invalid("frame sizes do not sum to totalEncryptedSize");
  return {};
}

}  // namespace korvo
