/*
 * Test helpers for building, taking apart and re-sealing containers. They make repeatable keys and
 * sample inputs (text, pseudo-random noise, noise behind a PNG signature) and convert bytes to and
 * from hex. Pieces holds a container as outer header, inner-header JSON, sealed header and frames.
 * Its editing methods must run in a fixed order: set_header replaces the JSON, rehash rebuilds the
 * hash and size lists from the frames, and reseal patches the outer lengths before sealing again,
 * because the outer bytes are the header's associated data. limit_address_space caps the soft
 * RLIMIT_AS so that out-of-memory paths can be tested.
 */
#include "container/container_test_util.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "container/container_format.h"
#include "crypto/aead.h"
#include "crypto/nonce.h"
#include "crypto/sha256.h"

namespace korvo::container_testing {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

}  // namespace

FileKey fixed_key(std::uint8_t seed) {
  FileKey key;
  for (std::size_t i = 0; i < key.size(); ++i) {
    // The sum wraps modulo 256 through the cast, so seed 250 gives byte 6 the value 0.
    key.mutable_bytes()[i] = static_cast<std::uint8_t>(seed + i);
  }
  return key;
}

Bytes text_data(std::size_t size) {
  Bytes out;
  // A line is added whole and can overshoot `size` by less than one line, so the extra 64 avoids a
  // regrow before resize trims the tail. Size 0 runs no line and returns empty.
  out.reserve(size + 64);
  for (std::size_t line = 0; out.size() < size; ++line) {
    const std::string text = "line " + std::to_string(line) + ": the quick brown fox jumps\n";
    out.insert(out.end(), text.begin(), text.end());
  }
  out.resize(size);
  return out;
}

Bytes noise_data(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  // The seed is raised by one so that seed 0 still starts from a nonzero state, which the xorshift
  // steps below need.
  std::uint64_t x = 0x9e3779b97f4a7c15ull * (seed + 1);
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Only bits 24 to 31 of each state go out, one byte per step.
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

Bytes png_data(std::size_t size) {
  Bytes out = noise_data(size);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  // Outputs shorter than the signature get only its first `size` bytes.
  for (std::size_t i = 0; i < sizeof signature && i < size; ++i) out[i] = signature[i];
  return out;
}

std::string hex_of(ByteView bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

Bytes bytes_of_hex(std::string_view hex) {
  // Digit values assume 0-9 and a-f, the alphabet hex_of writes.
  auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string digits;
  for (const char c : hex) {
    if (c != '\n' && c != ' ') digits.push_back(c);
  }
  Bytes out;
  // Spaces and newlines were dropped above, so "0a ff\n" yields 0x0a, 0xff. A trailing odd digit
  // is ignored.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(value(digits[i]) * 16 + value(digits[i + 1])));
  }
  return out;
}

Bytes Pieces::join() const {
  Bytes out = outer;
  out.insert(out.end(), sealed_header.begin(), sealed_header.end());
  for (const Bytes& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

Pieces& Pieces::reseal(const FileKey& key) {
  std::uint64_t total = 0;
  for (const Bytes& f : frames) total += f.size();
  // Offset 7 takes the sealed header's length and offset 11 the frames' total; 11 + 8 ends the
  // 19-byte outer. These must be written before sealing, since the seal covers `outer` as
  // associated data.
  put_be32(outer.data() + 7, static_cast<std::uint32_t>(json.size() + kSealedHeaderOverhead));
  put_be64(outer.data() + 11, total);
  sealed_header = seal_header_json(key, outer, json);
  return *this;
}

Pieces& Pieces::set_header(const InnerHeader& header) {
  json = serialize_inner_header(header);
  return *this;
}

InnerHeader Pieces::header() const {
  auto header = read_inner_header_json(json);
  assert(header);
  return *header;
}

Pieces& Pieces::rehash(const FileKey& key) {
  // Assumes `json` parses; header() asserts it.
  InnerHeader h = header();
  h.ciphertext_hash_list.clear();
  h.chunk_frame_sizes.clear();
  for (const Bytes& f : frames) {
    h.ciphertext_hash_list.push_back(sha256_hex(f));
    h.chunk_frame_sizes.push_back(f.size());
  }
  // The hash and size lists change the JSON's length, so reseal must follow set_header here.
  return set_header(h).reseal(key);
}

Pieces assemble(const FileKey& key, InnerHeader header, const std::vector<Bytes>& stored) {
  Pieces p;
  p.outer.assign(kOuterHeaderSize, 0);
  const std::string_view magic = kContainerMagic;
  std::copy(magic.begin(), magic.end(), p.outer.begin());
  p.outer[5] = kContainerVersion;
  // The container flags come from the header's algorithm, so a gzip header must come with stored
  // chunks that are already gzip members.
  p.outer[6] = header.compression_alg == kCompressionGzip ? kFlagsGzip : kFlagsPlain;
  header.chunk_count = stored.size();
  header.compressed_size = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // Each frame is sealed for its position in `stored`, and the header's count and compressed
    // size are overwritten from the same list.
    p.frames.push_back(make_frame(key, static_cast<std::uint32_t>(i), stored[i]));
    header.compressed_size += stored[i].size();
  }
  p.json = serialize_inner_header(header);
  // The outer length fields are still zero here; rehash ends in reseal, which fills them.
  return p.rehash(key);
}

Pieces split(const EncryptedContainer& container) {
  Pieces p;
  p.outer.assign(container.outer_header().begin(), container.outer_header().end());
  p.sealed_header.assign(container.sealed_inner_header().begin(),
                         container.sealed_inner_header().end());
  // `json` is serialized again from the parsed header, while the sealed bytes are copied
  // unchanged.
  p.json = serialize_inner_header(container.header());
  for (std::size_t i = 0; i < container.frame_count(); ++i) {
    p.frames.emplace_back(container.frame(i).begin(), container.frame(i).end());
  }
  return p;
}

Bytes seal_header_json(const FileKey& key, ByteView outer, std::string_view json) {
  // The nonce depends only on the key, so every reseal under the same key reuses it. The nonce
  // goes first in the output, ahead of the AEAD result.
  const Nonce nonce = derive_inner_header_nonce(key.bytes());
  Bytes out(nonce.begin(), nonce.end());
  const Bytes sealed = *aead_seal(key.bytes(), nonce, outer, as_bytes(json));
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

Bytes make_frame(const FileKey& key, std::uint32_t index, ByteView stored) {
  return *seal_chunk(key, index, stored);
}

bool can_limit_address_space() { return !kUnderSanitizer; }

bool limit_address_space(std::size_t headroom) {
  if (kUnderSanitizer) return false;
  // Read without allocating: this runs under the cap too, to lift it.
  char text[64] = {};
  // The first field of statm is the process's total size in pages. A fixed stack buffer and raw
  // read keep this call from allocating while a cap may already be set.
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  const std::size_t pages = std::strtoull(text, nullptr, 10);
  // For example, 50000 pages of 4096 bytes give 204,800,000 bytes used. A 64 MiB headroom then
  // caps the soft limit at 271,908,864 bytes.
  const auto used = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Only the soft limit: it can be raised again for the next step.
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return false;
  // The cap never goes above the hard limit, because setrlimit would refuse a soft limit that
  // exceeds it.
  limit.rlim_cur = std::min<rlim_t>(used + headroom, limit.rlim_max);
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace korvo::container_testing
