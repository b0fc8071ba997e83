// The fixed values of the .korvo version 1 container, with its byte layout.
//
// Constants only; shared by the writer, the reader and the streaming decoder. All multi-byte
// integers of the file are unsigned big-endian.
//
//   file = | outer header (19) | sealed inner header (innerHeaderLength) | frames
//   (totalEncryptedSize) |
//
//   outer header (19 bytes):
//     | "KORVO" (5) | version = 1 (1) | flags (1) | innerHeaderLength (4) | totalEncryptedSize (8)
//     | flags: 0 = every chunk stored plain, 1 = every chunk stored as one gzip member.
//
//   sealed inner header (N = length of the JSON text, innerHeaderLength = N + 28):
//     | nonce = HKDF(key, inner-header label) (12) | AES-256-GCM(JSON text) (N) | tag (16) |
//     associated data: the 19 outer-header bytes exactly as stored.
//
//   frame of chunk i (L = length of the stored chunk, frame length = L + 32):
//     | i (4) | nonce = HKDF(key, chunk label || i) (12) | AES-256-GCM(stored chunk) (L) | tag (16)
//     | associated data: the 4 index bytes.
//
// Frames follow one another in chunk order with no padding, and the file ends after the last one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvo {

inline constexpr std::string_view kContainerMagic = "KORVO";
inline constexpr std::uint8_t kContainerVersion = 1;
inline constexpr std::uint8_t kFlagsPlain = 0;
inline constexpr std::uint8_t kFlagsGzip = 1;

inline constexpr std::size_t kOuterHeaderSize = 19;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kFrameIndexSize = 4;
inline constexpr std::size_t kSealedHeaderOverhead = kNonceSize + kTagSize;             // 28
inline constexpr std::size_t kFrameOverhead = kFrameIndexSize + kNonceSize + kTagSize;  // 32

// Chunking: every writer uses 1 MiB; a reader accepts any size in range.
inline constexpr std::uint64_t kWriterChunkSize = 1'048'576;
inline constexpr std::uint64_t kMinChunkSize = 1'024;
inline constexpr std::uint64_t kMaxChunkSize = 4'194'304;
inline constexpr std::uint64_t kMaxChunkCount = 4'096;

// A gzip frame may be this much longer than its chunk; a plain frame is exactly L + 32.
inline constexpr std::uint64_t kGzipFrameSlack = 65'536;

inline constexpr std::uint64_t kMinInnerHeaderLength = 30;
inline constexpr std::uint64_t kMaxInnerHeaderLength = 1'048'576;
inline constexpr std::uint64_t kMinInnerHeaderJson = kMinInnerHeaderLength - kSealedHeaderOverhead;
inline constexpr std::uint64_t kMaxInnerHeaderJson = kMaxInnerHeaderLength - kSealedHeaderOverhead;
inline constexpr std::uint64_t kMinTotalEncryptedSize = kFrameOverhead;
inline constexpr std::uint64_t kMaxTotalEncryptedSize =
    kMaxChunkCount * (kMaxChunkSize + kGzipFrameSlack);  // 17,448,304,640

// Limits of the inner header's texts.
inline constexpr std::size_t kMaxOriginalFilenameBytes = 255;
inline constexpr std::size_t kMaxOriginalMimeBytes = 127;

inline constexpr std::string_view kCompressionNone = "none";
inline constexpr std::string_view kCompressionGzip = "gzip";

// The writer's own limits: 4,096 chunks of 1 MiB, and a compressed chunk whose frame stays within
// chunkSize + 65,536.
inline constexpr std::uint64_t kMaxWriterPlaintext = kMaxChunkCount * kWriterChunkSize;
inline constexpr std::uint64_t kMaxCompressedChunk =
    kWriterChunkSize + kGzipFrameSlack - kFrameOverhead;  // 1,114,080
// Compression is kept only when chunk 0 shrinks below this share of its length.
inline constexpr double kCompressionKeepRatio = 0.97;

// How much of the content the MIME sniffer looks at.
inline constexpr std::size_t kSniffBytes = 8'192;

}  // namespace korvo
