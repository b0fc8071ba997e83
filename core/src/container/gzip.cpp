#include "container/gzip.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "base/os_error.h"
#include "base/secret_key.h"
#include "container/out_of_memory.h"

namespace korvo {
namespace {

// Member header flag bits (RFC 1952).
constexpr std::uint8_t kFlagHcrc = 0x02;
constexpr std::uint8_t kFlagExtra = 0x04;
constexpr std::uint8_t kFlagName = 0x08;
constexpr std::uint8_t kFlagComment = 0x10;
constexpr std::uint8_t kFlagReserved = 0xe0;
constexpr std::size_t kTrailerSize = 8;

ContainerError gunzip_error(std::string_view message) {
  return ContainerError::with_detail(ContainerErrorKind::DecompressionFailed, std::string(message));
}

void put_le32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get_le32(const std::uint8_t* in) {
  return std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8) | (std::uint32_t{in[2]} << 16) |
         (std::uint32_t{in[3]} << 24);
}

// zlib's CRC-32 takes a 32-bit length; feed it in pieces.
std::uint32_t crc32_of(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const auto piece = static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX / 2));
    crc = static_cast<std::uint32_t>(::crc32(crc, data, piece));
    data += piece;
    size -= piece;
  }
  return crc;
}

struct InflateEnd {
  void operator()(z_stream* s) const { inflateEnd(s); }
};

// Reads the member header; returns the offset of the DEFLATE data.
Result<std::size_t, ContainerError> read_member_header(ByteView data) {
  if (data.size() < 10) return make_unexpected(gunzip_error(kGunzipUnexpectedEof));
  if (data[0] != 0x1f || data[1] != 0x8b || data[2] != Z_DEFLATED) {
    return make_unexpected(gunzip_error(kGunzipBadHeader));
  }
  const std::uint8_t flags = data[3];
  if ((flags & kFlagReserved) != 0) return make_unexpected(gunzip_error(kGunzipBadHeader));
  std::size_t pos = 10;
  if ((flags & kFlagExtra) != 0) {
    if (data.size() - pos < 2) return make_unexpected(gunzip_error(kGunzipUnexpectedEof));
    const std::size_t extra_len = data[pos] | (std::size_t{data[pos + 1]} << 8);
    pos += 2;
    if (data.size() - pos < extra_len) return make_unexpected(gunzip_error(kGunzipUnexpectedEof));
    pos += extra_len;
  }
  // The zero-terminated name, then the zero-terminated comment.
  for (const std::uint8_t field : {kFlagName, kFlagComment}) {
    if ((flags & field) == 0) continue;
    const auto rest = data.subspan(pos);
    const auto scan = rest.first(std::min(rest.size(), kMaxGzipHeaderField + 1));
    const auto nul = std::find(scan.begin(), scan.end(), std::uint8_t{0});
    if (nul == scan.end()) {
      return make_unexpected(gunzip_error(
          scan.size() > kMaxGzipHeaderField ? kGunzipFieldTooLong : kGunzipUnexpectedEof));
    }
    pos += static_cast<std::size_t>(nul - scan.begin()) + 1;
  }
  if ((flags & kFlagHcrc) != 0) {
    if (data.size() - pos < 2) return make_unexpected(gunzip_error(kGunzipUnexpectedEof));
    const std::uint32_t crc = crc32_of(0, data.data(), pos);
    const std::uint32_t stored = data[pos] | (std::uint32_t{data[pos + 1]} << 8);
    if ((crc & 0xffff) != stored) return make_unexpected(gunzip_error(kGunzipChecksum));
    pos += 2;
  }
  return pos;
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// This thread's level-6 compressor, made on first use (its tables are large enough that making one
// per chunk would cost more than compressing a small file).
libdeflate_compressor* thread_compressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
      libdeflate_alloc_compressor(kGzipLevel));
  return compressor.get();
}

}  // namespace

std::size_t gzip_chunk_bound(std::size_t size) {
  // The bound over every compressor: the same for every call of one size, so the space offered, and
  // with it the output, never depends on anything but the input.
  return sizeof kGzipHeader + libdeflate_deflate_compress_bound(nullptr, size) + kTrailerSize;
}

Result<std::size_t, ContainerError> gzip_chunk_into(ByteView data, std::span<std::uint8_t> out) {
  libdeflate_compressor* compressor = thread_compressor();
  if (compressor == nullptr) return make_unexpected(out_of_memory_error());
  if (out.size() < gzip_chunk_bound(data.size())) {
    return make_unexpected(ContainerError::io_error(custom_os_error("deflate: output too small")));
  }
  std::copy(std::begin(kGzipHeader), std::end(kGzipHeader), out.begin());
  std::uint8_t* const body_at = out.data() + sizeof kGzipHeader;
  std::size_t body = 0;
  if (data.empty()) {
    // One final fixed-Huffman block holding only its end: the shortest stream, 2 bytes where the
    // compressor would store an empty block in 5.
    body_at[0] = 0x03;
    body_at[1] = 0x00;
    body = 2;
  } else {
    body = libdeflate_deflate_compress(compressor, data.data(), data.size(), body_at,
                                       out.size() - sizeof kGzipHeader - kTrailerSize);
  }
  if (body == 0) {
    return make_unexpected(ContainerError::io_error(custom_os_error("deflate: output too small")));
  }
  std::uint8_t* tail = out.data() + sizeof kGzipHeader + body;
  put_le32(tail, libdeflate_crc32(0, data.data(), data.size()));
  put_le32(tail + 4, static_cast<std::uint32_t>(data.size()));
  return sizeof kGzipHeader + body + kTrailerSize;
}

Result<Bytes, ContainerError> gzip_chunk(ByteView data) {
  return catching_out_of_memory([&]() -> Result<Bytes, ContainerError> {
    Bytes out(gzip_chunk_bound(data.size()));
    KORVO_ASSIGN_OR_RETURN(const std::size_t size, gzip_chunk_into(data, out));
    out.resize(size);
    return out;
  });
}

namespace {

// Decodes the first member of `data`, handing the output to `sink` in steps of at most
// kGunzipStep bytes; a step that would take the output past `limit` is a zip bomb and never
// reaches the sink. Returns the output length. The sink may throw std::bad_alloc; the public
// functions turn it into an error.
template <typename Sink>
Result<std::uint64_t, ContainerError> inflate_member(ByteView data, std::uint64_t limit,
                                                     Sink sink) {
  KORVO_ASSIGN_OR_RETURN(const std::size_t body, read_member_header(data));

  z_stream stream{};
  if (const int rc = inflateInit2(&stream, -15); rc != Z_OK) {
    if (rc == Z_MEM_ERROR) return make_unexpected(out_of_memory_error());
    return make_unexpected(gunzip_error(kGunzipCorrupt));
  }
  std::unique_ptr<z_stream, InflateEnd> guard(&stream);

  std::array<std::uint8_t, kGunzipStep> step;
  const std::uint8_t* next = data.data() + body;
  std::size_t in_left = data.size() - body;
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  for (;;) {
    const auto in_piece = static_cast<uInt>(std::min<std::size_t>(in_left, UINT_MAX / 2));
    stream.next_in = const_cast<Bytef*>(next);
    stream.avail_in = in_piece;
    stream.next_out = step.data();
    stream.avail_out = static_cast<uInt>(step.size());
    const int rc = inflate(&stream, Z_NO_FLUSH);
    next += in_piece - stream.avail_in;
    in_left -= in_piece - stream.avail_in;
    const std::size_t got = step.size() - stream.avail_out;

    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR) {
      return make_unexpected(gunzip_error(kGunzipCorrupt));
    }
    if (rc == Z_MEM_ERROR) return make_unexpected(out_of_memory_error());
    if (rc == Z_BUF_ERROR && in_left == 0) return make_unexpected(gunzip_error(kGunzipIncomplete));
    if (got > 0) {
      if (produced + got > limit)
        return make_unexpected(ContainerError::of(ContainerErrorKind::ZipBomb));
      sink(step.data(), got);
      crc = crc32_of(crc, step.data(), got);
      produced += got;
    }
    if (rc == Z_STREAM_END) break;
  }

  if (in_left < kTrailerSize) return make_unexpected(gunzip_error(kGunzipUnexpectedEof));
  if (get_le32(next) != crc || get_le32(next + 4) != static_cast<std::uint32_t>(produced)) {
    return make_unexpected(gunzip_error(kGunzipChecksum));
  }
  return produced;
}

}  // namespace

Result<void, ContainerError> gunzip_limited_append(ByteView data, std::uint64_t limit, Bytes& out) {
  const std::size_t start = out.size();
  auto inflated = catching_out_of_memory([&] {
    return inflate_member(data, limit, [&](const std::uint8_t* bytes, std::size_t size) {
      out.insert(out.end(), bytes, bytes + size);
    });
  });
  if (!inflated) {
    out.resize(start);
    return make_unexpected(std::move(inflated).error());
  }
  return {};
}

Result<std::size_t, ContainerError> gunzip_limited_into(ByteView data,
                                                        std::span<std::uint8_t> out) {
  std::size_t at = 0;
  auto inflated = catching_out_of_memory([&] {
    return inflate_member(data, out.size(), [&](const std::uint8_t* bytes, std::size_t size) {
      std::memcpy(out.data() + at, bytes, size);
      at += size;
    });
  });
  if (!inflated) {
    secure_zero(out.data(), at);
    return make_unexpected(std::move(inflated).error());
  }
  return at;
}

Result<Bytes, ContainerError> gunzip_limited(ByteView data, std::uint64_t limit) {
  Bytes out;
  KORVO_RETURN_IF_ERROR(gunzip_limited_append(data, limit, out));
  return out;
}

}  // namespace korvo
