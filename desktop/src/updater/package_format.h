// What kind of package an update is, told by its first bytes:
//
//   "PK" 03 04, "PK" 05 06, "PK" 07 08   a zip archive holding the installer
//   "MZ"                                  an NSIS setup program
//   D0 CF 11 E0 A1 B1 1A E1               a Windows Installer package (a compound file)
//
// Anything else, a package too short for the mark it would need included, is no package.
//
// Pure; any thread.
#pragma once

#include <string>

#include "base/bytes.h"
#include "base/result.h"

namespace korvo::updater {

enum class PackageKind { kZip, kNsis, kMsi };

// The most bytes that recognise_package looks at.
inline constexpr std::size_t kPackageMarkSize = 8;

// The kind, or "invalid updater binary format".
Result<PackageKind, std::string> recognise_package(ByteView first_bytes);

}  // namespace korvo::updater
