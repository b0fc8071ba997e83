// Contents for the benchmarks, made the same way in every run: random-looking bytes that gzip
// cannot shrink, the same behind a PNG signature (a type stored plain without a try at gzip), and
// log-like lines of text that gzip shrinks about 4:1; and the file that holds one.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/bytes.h"

namespace korvo::bench {

// xorshift64 bytes, from a state that `seed` changes.
Bytes random_bytes(std::size_t size, std::uint64_t seed = 0);

// random_bytes behind the 8-byte PNG signature.
Bytes png_like(std::size_t size, std::uint64_t seed = 0);

// Time-stamped log lines of a few words and an id.
Bytes text_like(std::size_t size);

// Writes `bytes` as the whole file at `path`; ends the program when that fails.
void write_bytes(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace korvo::bench
