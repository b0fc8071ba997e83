/*
 * Writes and reads the 19-byte outer header: magic, then version at byte 5, flags at byte 6, a
 * big-endian 32-bit inner header length at 7..10 and a big-endian 64-bit total encrypted size at
 * 11..18. The builder checks only the two lengths and leaves flags and the upper bound of the
 * total to the parser. The parser checks in a fixed order, so the first fault in that order is the
 * one reported.
 */
#include "container/outer_header.h"

#include <algorithm>

namespace korvo {

Result<OuterHeaderBytes, ContainerError> build_outer_header(std::uint8_t flags,
                                                            std::uint64_t inner_header_length,
                                                            std::uint64_t total_encrypted_size) {
  // The length arrives as 64 bits so that an oversized value is refused here rather than cut short
  // by the 32-bit store below.
  if (inner_header_length < kMinInnerHeaderLength || inner_header_length > kMaxInnerHeaderLength) {
    return make_unexpected(ContainerError::invalid_header("invalid innerHeaderLength"));
  }
  if (total_encrypted_size < kMinTotalEncryptedSize) {
    return make_unexpected(ContainerError::invalid_header("invalid totalEncryptedSize"));
  }
  OuterHeaderBytes out{};
  std::copy(kContainerMagic.begin(), kContainerMagic.end(), out.begin());
  out[5] = kContainerVersion;
  out[6] = flags;
  // The cast keeps every bit because the range check above caps the length at 1,048,576.
  put_be32(out.data() + 7, static_cast<std::uint32_t>(inner_header_length));
  put_be64(out.data() + 11, total_encrypted_size);
  return out;
}

Result<OuterHeader, ContainerError> parse_outer_header(ByteView bytes) {
  using K = ContainerErrorKind;
  // Length comes before magic, so an 18-byte input of wrong bytes is Truncated, not BadMagic.
  if (bytes.size() < kOuterHeaderSize) return make_unexpected(ContainerError::of(K::Truncated));
  if (as_text(bytes.first(kContainerMagic.size())) != kContainerMagic) {
    return make_unexpected(ContainerError::of(K::BadMagic));
  }
  if (bytes[5] != kContainerVersion) {
    return make_unexpected(ContainerError::unsupported_version(bytes[5]));
  }
  // Only flag values up to kFlagsGzip pass; the tests show 0 and 1 accepted and 2 refused.
  if (bytes[6] > kFlagsGzip) return make_unexpected(ContainerError::of(K::ReservedFlags));

  OuterHeader header;
  std::copy_n(bytes.begin(), header.magic.size(), header.magic.begin());
  header.version = bytes[5];
  header.flags = bytes[6];
  header.inner_header_length = get_be32(bytes.data() + 7);
  header.total_encrypted_size = get_be64(bytes.data() + 11);
  // The raw input bytes, not a re-encoding, so the associated data matches the file byte for byte.
  std::copy_n(bytes.begin(), kOuterHeaderSize, header.header_bytes.begin());
  header.gzipped = header.flags == kFlagsGzip;

  // Ranges are checked only after every field is decoded; inner length before total, so a header
  // with both lengths zero reports innerHeaderLength.
  if (header.inner_header_length < kMinInnerHeaderLength ||
      header.inner_header_length > kMaxInnerHeaderLength) {
    return make_unexpected(ContainerError::invalid_header("invalid innerHeaderLength"));
  }
  // Unlike the builder, the reader also enforces the upper bound of the total.
  if (header.total_encrypted_size < kMinTotalEncryptedSize ||
      header.total_encrypted_size > kMaxTotalEncryptedSize) {
    return make_unexpected(ContainerError::invalid_header("invalid totalEncryptedSize"));
  }
  return header;
}

}  // namespace korvo
