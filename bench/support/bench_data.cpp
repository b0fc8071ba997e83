/*
 * Derives every benchmark input from one xorshift64 state, so each run gets the same bytes.
 * random_bytes fills whole 8-byte words, png_like overwrites their start with a signature, and
 * text_like formats log lines from the same generator. write_bytes then stores a buffer as a file.
 */
#include "bench_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/big_buffer.h"

namespace korvo::bench {
namespace {

// Updates the state in place with the 13/7/17 shifts and returns it; a zero state would stay zero.
std::uint64_t next(std::uint64_t& x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

}  // namespace

Bytes random_bytes(std::size_t size, std::uint64_t seed) {
  Bytes out;
  reserve_big_buffer(out, size);
  out.resize(size);
  std::uint64_t x = 0x9e3779b97f4a7c15ull ^ seed;
  // Only whole words are written, so the last size % 8 bytes keep the zeros from resize: for size
  // 13, bytes 8 to 12 are zero.
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = next(x);
    std::memcpy(out.data() + i, &word, 8);
  }
  return out;
}

Bytes png_like(std::size_t size, std::uint64_t seed) {
  Bytes out = random_bytes(size, seed);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  // The min keeps sizes under 8 from writing past the end: size 5 gets only the first five
  // signature bytes.
  std::memcpy(out.data(), signature, std::min(size, sizeof signature));
  return out;
}

Bytes text_like(std::size_t size) {
  Bytes out;
  // The extra 160 bytes leave room for the last line, which may run past size before resize cuts
  // it.
  reserve_big_buffer(out, size + 160);
  std::uint64_t x = 88172645463325252ull;
  static const char* words[] = {"request", "user", "upload", "chunk", "verified", "error",
                                "retry",   "box",  "token",  "vault", "inbox",    "drive"};
  while (out.size() < size) {
    next(x);
    char line[160];
    const int n = std::snprintf(
        line, sizeof line, "2026-12-13T19:%02u:%02u.%03u %s %s id=%llu\n", unsigned(x % 60),
        unsigned((x >> 8) % 60), unsigned((x >> 16) % 1000), words[(x >> 24) % 12],
        words[(x >> 32) % 12], static_cast<unsigned long long>((x >> 40) % 100000));
    out.insert(out.end(), line, line + n);
  }
  out.resize(size);
  return out;
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

}  // namespace korvo::bench
