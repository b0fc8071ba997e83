/*
 * Tells a package's kind from its first bytes by comparing them with fixed marks: the three zip
 * marks first, then the two-byte NSIS mark, then the eight-byte Windows Installer mark. The first
 * match wins, and any other start gets the fixed error text.
 */
#include "updater/package_format.h"

#include <array>

namespace korvo::updater {
namespace {

// std::string_view::starts_with is false whenever the bytes are fewer than the mark, so a
// truncated start is refused and nothing is read beyond `bytes`.
bool starts_with(ByteView bytes, std::string_view mark) { return as_text(bytes).starts_with(mark); }

}  // namespace

Result<PackageKind, std::string> recognise_package(ByteView first_bytes) {
  using namespace std::string_view_literals;
  static constexpr std::array kZipMarks = {"PK\x03\x04"sv, "PK\x05\x06"sv, "PK\x07\x08"sv};
  for (std::string_view mark : kZipMarks) {
    if (starts_with(first_bytes, mark)) return PackageKind::kZip;
  }
  if (starts_with(first_bytes, "MZ")) return PackageKind::kNsis;
  if (starts_with(first_bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return PackageKind::kMsi;
  return make_unexpected(std::string("invalid updater binary format"));
}

}  // namespace korvo::updater
