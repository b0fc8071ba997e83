// Platform keys: the names under which a release description lists the package for a kind of
// computer and of installer. A key is "{os}-{arch}", and the best one adds "-{kind}", the kind of
// package that delivered the program (deb, rpm, appimage, msi, nsis). A Windows build delivered by
// an NSIS installer looks for "windows-x86_64-nsis", then "windows-x86_64".
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvo::updater {

// The keys to look for, best first: "{os}-{arch}-{marker}" when `marker` names a known kind of
// package, then "{os}-{arch}".
std::vector<std::string> platform_keys(std::string_view os, std::string_view arch,
                                       std::string_view marker);

// The keys of this build: its system and processor, and the marker its packaging set at build
// time (none is set today, so a Linux build on x86-64 looks for "linux-x86_64" alone).
std::vector<std::string> this_build_platform_keys();

// "None of the fallback platforms `[\"a\", \"b\"]` were found in the response `platforms` object"
std::string no_platform_entry_text(const std::vector<std::string>& keys);

}  // namespace korvo::updater
