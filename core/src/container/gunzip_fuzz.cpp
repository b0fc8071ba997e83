// Fuzzes the bounded gunzip: the first byte picks the limit, the rest is the member. Whatever
// gunzip_limited accepts, zlib's own gzip reader must accept with the same output, and the output
// never exceeds the limit.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "container/gzip.h"

namespace {

korvo::Bytes zlib_gunzip(korvo::ByteView in, std::size_t expected) {
  z_stream s{};
  if (inflateInit2(&s, 16 + 15) != Z_OK) std::abort();
  korvo::Bytes out(expected + 1);
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&s, Z_FINISH);
  if (rc != Z_STREAM_END) std::abort();  // we accepted a member that zlib refuses
  out.resize(out.size() - s.avail_out);
  inflateEnd(&s);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::uint64_t kLimits[] = {0, 1, 100, 8'191, 8'192, 65'536, 1 << 20};
  const std::uint64_t limit = kLimits[data[0] % std::size(kLimits)];
  const korvo::ByteView member(data + 1, size - 1);
  auto out = korvo::gunzip_limited(member, limit);
  if (!out) return 0;
  if (out->size() > limit) std::abort();
  if (zlib_gunzip(member, out->size()) != *out) std::abort();
  return 0;
}
