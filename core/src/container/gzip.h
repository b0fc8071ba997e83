// gzip members for stored chunks: the writer (gzip_chunk) and a bounded reader (gunzip_limited).
//
// The writer's output is a pure function of its input (fixed header, libdeflate at level 6), so a
// chunk sealed twice gives the same bytes. The reader never holds more than `limit` decompressed bytes and
// reports its failures with this program's own texts. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "container/container_error.h"

namespace korvo {

// The fixed member header: deflate, no flags, mtime 0, no extra flags, OS 255 (unknown).
inline constexpr std::uint8_t kGzipHeader[10] = {0x1f, 0x8b, 0x08, 0x00, 0x00,
                                                 0x00, 0x00, 0x00, 0x00, 0xff};
inline constexpr int kGzipLevel = 6;
// Decompressed output grows by at most this much before the limit is checked.
inline constexpr std::size_t kGunzipStep = 8'192;
// A name or comment in a member header longer than this is refused.
inline constexpr std::size_t kMaxGzipHeaderField = 65'535;

// Texts of gunzip failures (carried by DecompressionFailed).
inline constexpr std::string_view kGunzipBadHeader = "invalid gzip header";
inline constexpr std::string_view kGunzipFieldTooLong = "gzip header field too long";
inline constexpr std::string_view kGunzipCorrupt = "corrupt deflate stream";
inline constexpr std::string_view kGunzipIncomplete = "incomplete deflate stream";
inline constexpr std::string_view kGunzipChecksum =
    "corrupt gzip stream does not have a matching checksum";
inline constexpr std::string_view kGunzipUnexpectedEof = "unexpected end of file";

// One gzip member of `data`: the fixed header, raw DEFLATE at level 6, CRC-32 and ISIZE
// (little-endian). A compressor failure is Io.
Result<Bytes, ContainerError> gzip_chunk(ByteView data);

// The most bytes gzip_chunk can give for `size` bytes of input.
std::size_t gzip_chunk_bound(std::size_t size);

// gzip_chunk written into `out`, which has room for gzip_chunk_bound(data.size()) bytes; returns
// the member's length. Each thread keeps one compressor for all its calls.
Result<std::size_t, ContainerError> gzip_chunk_into(ByteView data, std::span<std::uint8_t> out);

// Decodes the first gzip member of `data` (bytes after it are ignored). More than `limit` bytes
// of output is ZipBomb; exactly `limit` is accepted. Other failures are DecompressionFailed.
Result<Bytes, ContainerError> gunzip_limited(ByteView data, std::uint64_t limit);

// As gunzip_limited, appending to `out`. On failure `out` is as it was.
Result<void, ContainerError> gunzip_limited_append(ByteView data, std::uint64_t limit, Bytes& out);

// As gunzip_limited with the limit out.size(), writing into `out`; returns the output length. On
// failure what was written is zeroed.
Result<std::size_t, ContainerError> gunzip_limited_into(ByteView data, std::span<std::uint8_t> out);

}  // namespace korvo
