/*
 * Downloads an update package into a new private temporary folder, checks its minisign signature
 * against a BLAKE2b-512 digest taken while streaming, and hands the resulting installer to the
 * launcher. download_and_install runs the steps in a fixed order: download_package writes and
 * hashes the body, verify_package checks that digest, and prepare_installer looks at the first
 * bytes to rename the file or unpack a zip. Each step returns a Result whose error text becomes
 * the failure text. The folder is kept only after launch_and_exit returns success.
 */
#include "updater/update_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <system_error>

#include "base/posix_file.h"
#include "base/utf8.h"
#include "crypto/blake2b.h"
#include "net/http_status.h"
#include "updater/content_length.h"
#include "updater/installer_command.h"
#include "updater/minisign.h"
#include "updater/package_format.h"
#include "updater/private_temp_dir.h"
#include "updater/zip_extract.h"

namespace korvo::updater {
namespace {

namespace fs = std::filesystem;

// One shared text for both refusals: a Content-Length over the limit in on_head, and a body that
// grows past it in on_data.
constexpr std::string_view kTooLarge = "package too large";

// The package on disk and its BLAKE2b-512.
struct DownloadedPackage {
  fs::path path;
  Blake2b512Digest digest{};
};

// For example, 404 gives "`Download request failed with status: 404 Not Found`", with the
// backticks included.
std::string status_failure_text(int status) {
  return "`Download request failed with status: " + net::http_status_text(status) + "`";
}

// Steps 1 to 3 up to the final report: the package streamed to `path`, hashed and bounded.
Result<DownloadedPackage, std::string> download_package(const Updater& updater,
                                                        const Update& update, const fs::path& path,
                                                        const DownloadCallbacks& callbacks) {
  KORVO_ASSIGN_OR_RETURN(const net::HttpClient client, updater.http_client());
  // O_EXCL with O_NOFOLLOW makes the open fail if anything, a link included, already sits at the
  // path. Mode 0600 keeps the file to its owner.
  OwnedFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return make_unexpected(last_os_error().text());

  const std::uint64_t limit = updater.settings().max_package_bytes;
  std::optional<std::uint64_t> content_length;
  std::uint64_t received = 0;
  bool too_large = false;
  std::optional<OsError> write_error;
  Blake2b512 hasher;

  net::StreamCallbacks stream;
  // Returning false stops the transfer before any body piece, either on a non-2xx status or on a
  // length above the limit. A length that does not parse leaves content_length empty, and the
  // download goes on with no total.
  stream.on_head = [&](const net::HttpResponseHead& head) {
    if (!head.is_success()) return false;
    const auto length = head.header("content-length");
    content_length = length ? parse_content_length(*length) : std::nullopt;
    too_large = content_length && *content_length > limit;
    return !too_large;
  };
  stream.on_data = [&](ByteView piece) {
    // Written as size > limit - received so it cannot overflow. received never exceeds limit, so
    // the subtraction never wraps. With a limit of 1000, pieces of 600 and 400 pass (received
    // becomes 1000), and a further 1500 exceeds the remaining 0.
    if (piece.size() > limit - received) {
      too_large = true;
      return false;
    }
    // The piece is reported before it is written, so a piece whose write fails has already
    // produced its progress event.
    if (callbacks.on_chunk) callbacks.on_chunk(piece.size(), content_length);
    if (auto written = write_all(file.get(), piece); !written) {
      write_error = written.error();
      return false;
    }
    // Only bytes that were written reach the hash, so the digest covers exactly the file's
    // content.
    hasher.update(piece);
    received += piece.size();
    return true;
  };
  auto head =
      client.get_streaming(update.download_url, stream, {{"Accept", "application/octet-stream"}});
  // Transport failures come first; a body cut short or stalled surfaces here as the client's error
  // text.
  if (!head) return make_unexpected(updater_http_error_text(head.error(), update.download_url));
  // on_head leaves too_large untouched for a non-2xx status, so the status text wins over the size
  // text.
  if (!head->is_success()) return make_unexpected(status_failure_text(head->status));
  if (too_large) return make_unexpected(std::string(kTooLarge));
  if (write_error) return make_unexpected(write_error->text());
  // Closing explicitly and checking the result lets a close-time error fail the download before
  // on_downloaded runs.
  if (file.reset() != 0) return make_unexpected(last_os_error().text());

  // This runs before verification, so the final progress event is sent even when the signature
  // check then fails.
  if (callbacks.on_downloaded) callbacks.on_downloaded();
  return DownloadedPackage{path, hasher.finish()};
}

Result<void, std::string> verify_package(const Updater& updater, const Update& update,
                                         const Blake2b512Digest& digest) {
  const auto text = [](MinisignError error) { return std::string(minisign_error_text(error)); };
  auto key = decode_minisign_public_key(updater.settings().pubkey);
  if (!key) return make_unexpected(text(key.error()));
  auto signature = decode_minisign_signature(update.signature);
  if (!signature) return make_unexpected(text(signature.error()));
  // The check uses the digest of the bytes as they were streamed; the file is not read again.
  if (auto verified = verify_minisign_prehashed(*key, *signature, digest); !verified) {
    return make_unexpected(text(verified.error()));
  }
  return {};
}

// The package's first bytes, as many as a mark needs (fewer when it is shorter).
Result<PackageKind, std::string> package_kind(const fs::path& path) {
  // The loop reads up to kPackageMarkSize bytes, retries on EINTR and stops at end of file. An
  // empty package gives have = 0, which recognise_package rejects.
  const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return make_unexpected(last_os_error().text());
  std::array<std::uint8_t, kPackageMarkSize> mark{};
  std::size_t have = 0;
  while (have < mark.size()) {
    const ssize_t got = ::read(fd.get(), mark.data() + have, mark.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return make_unexpected(last_os_error().text());
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return recognise_package(ByteView(mark.data(), have));
}

Result<void, std::string> rename_package(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return make_unexpected(os_error_from(ec).text());
  return {};
}

// Step 4: the installer's path, and whether it is a Windows Installer package.
struct Installer {
  fs::path path;
  bool msi = false;
};

Result<Installer, std::string> prepare_installer(const DownloadedPackage& package,
                                                 const fs::path& folder) {
  KORVO_ASSIGN_OR_RETURN(const PackageKind kind, package_kind(package.path));
  // An executable is renamed to setup.exe and an MSI to package.msi, both inside the private
  // folder. A zip breaks out of the switch to be extracted.
  switch (kind) {
    case PackageKind::kNsis: {
      const fs::path setup = folder / "setup.exe";
      KORVO_RETURN_IF_ERROR(rename_package(package.path, setup));
      return Installer{setup, false};
    }
    case PackageKind::kMsi: {
      const fs::path msi = folder / "package.msi";
      KORVO_RETURN_IF_ERROR(rename_package(package.path, msi));
      return Installer{msi, true};
    }
    case PackageKind::kZip:
      break;
  }
  const fs::path unpacked = folder / "unpacked";
  if (::mkdir(unpacked.c_str(), 0700) != 0) return make_unexpected(last_os_error().text());
  KORVO_RETURN_IF_ERROR(extract_zip(package.path, unpacked));
  // An error from the search fails with its text. An empty result means the archive holds no
  // installer.
  auto found = find_installer(unpacked);
  if (!found) return make_unexpected(found.error().text());
  if (!*found) {
    return make_unexpected(std::string("binary for the current target not found in the archive"));
  }
  // An installer found in a zip is treated as MSI only by its ".msi" extension.
  return Installer{**found, (*found)->extension() == ".msi"};
}

// SYSTEMROOT when it is set and valid text.
std::optional<std::string> system_root() {
  // An unset or non-UTF-8 SYSTEMROOT gives nullopt to msi_installer_command.
  const char* value = std::getenv("SYSTEMROOT");
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

Result<void, std::string> download_and_install(const Updater& updater, const Update& update,
                                               const DownloadCallbacks& callbacks,
                                               platform::InstallerLauncher& launcher) {
  // The folder is made under settings.temp_parent. The PrivateTempDir object removes it on each
  // early return below.
  auto folder = PrivateTempDir::create("korvo-update", updater.settings().temp_parent);
  if (!folder) return make_unexpected(folder.error().text());

  KORVO_ASSIGN_OR_RETURN(const DownloadedPackage package,
                         download_package(updater, update, folder->path() / "package", callbacks));
  KORVO_RETURN_IF_ERROR(verify_package(updater, update, package.digest));
  KORVO_ASSIGN_OR_RETURN(const Installer installer, prepare_installer(package, folder->path()));

  // The running program's arguments are forwarded, so they appear after "/ARGS" in the NSIS
  // command line.
  const std::vector<std::string>& own = updater.program_arguments();
  const platform::InstallerCommand command =
      installer.msi ? msi_installer_command(installer.path.string(), own, system_root())
                    : nsis_installer_command(installer.path.string(), own);
  // An installer that could not start leaves its folder to be removed; one that started runs on
  // after this process, and a launcher that returns all the same (a test's) leaves the folder to
  // it too.
  KORVO_RETURN_IF_ERROR(launcher.launch_and_exit(command));
  // This is reached only when launch_and_exit returned success, which here means a launcher that
  // does not end the process.
  folder->keep();
  return {};
}

}  // namespace korvo::updater
