// Downloading, verifying and starting an update.
//
//   1. GET the package address ("Accept: application/octet-stream"). A status outside 2xx fails
//      with "`Download request failed with status: {code} {phrase}`" and its body is not read.
//   2. The body streams into a file in a new private folder while BLAKE2b-512 hashes it; each
//      piece is reported to on_chunk, with the Content-Length (content_length.h), before it is
//      kept. The package is never held in memory. A Content-Length or a body above the size
//      limit ends the download with "package too large", no further piece reported.
//   3. After the last piece on_downloaded runs once; then the minisign signature is verified from
//      the hash (minisign.h). The final report thus comes before the verdict.
//   4. The package is recognised by its first bytes (package_format.h): a zip archive is unpacked
//      into the private folder and its first top-level exe or msi is the installer ("binary for
//      the current target not found in the archive" when there is none); an executable or a
//      compound file is the installer itself, named with ".exe" or ".msi".
//   5. The installer's command line (installer_command.h) goes to the InstallerLauncher, which
//      ends the process. Its failure is this function's.
//
// On every failure the private folder is removed; once the installer has been handed over, the
// folder stays for it. A failure while the body is read is the client's text; a body cut short
// or stalled is "error decoding response body for url ({url})".
//
// Blocks its thread for the download; the callbacks run on it, one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/installer_launcher.h"
#include "updater/updater.h"

namespace korvo::updater {

struct DownloadCallbacks {
  // A piece of `length` bytes has arrived; `content_length` is the package length from the
  // answer's Content-Length, when it gives one.
  std::function<void(std::size_t length, std::optional<std::uint64_t> content_length)> on_chunk;
  // The last piece has arrived.
  std::function<void()> on_downloaded;
};

// Returns only on failure, with the text that follows "update install failed: ", or when a test's
// launcher returns instead of ending the process.
Result<void, std::string> download_and_install(const Updater& updater, const Update& update,
                                               const DownloadCallbacks& callbacks,
                                               platform::InstallerLauncher& launcher);

}  // namespace korvo::updater
