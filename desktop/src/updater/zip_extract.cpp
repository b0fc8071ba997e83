/*
 * Unpacks a zip archive in two passes. First, plan_entries reads every entry's name and Unix
 * attributes through libzip and turns each into an EntryPlan of plain path components, refusing
 * the whole archive at the first bad entry. Only then does extract_zip open the target folder and
 * pass each plan to write_entry, which descends through folders opened relative to descriptors
 * with O_NOFOLLOW rather than by path strings. find_installer lists the top level of one folder
 * and returns the first regular file whose extension is exe or msi.
 */
#include "updater/zip_extract.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/posix_file.h"
#include "base/utf8.h"

namespace korvo::updater {
namespace {

namespace fs = std::filesystem;

// zip_discard closes the archive without writing anything back, which suits an archive opened
// read-only.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// What an entry becomes: a folder or a file at a path of plain components.
struct EntryPlan {
  // The entry's position in the archive, used later to open its data with zip_fopen_index.
  zip_uint64_t index = 0;
  std::vector<std::string> components;
  // True when the raw name ended in a separator; then every component becomes a folder and no file
  // is written.
  bool folder = false;
};

// Builds the refusal messages listed in the header, quoting the name after passing it through
// to_utf8_lossy.
std::string refused(std::string_view name, std::string_view why) {
  return "archive entry `" + to_utf8_lossy(name) + "` " + std::string(why);
}

// The components of an entry name, or the reason it is refused. Empty and "." components are
// dropped; a leading separator or a ".." anywhere would leave the folder.
Result<std::vector<std::string>, std::string> components_of(std::string_view name) {
  // A name that begins with either separator is rooted, and it is caught before splitting because
  // splitting would quietly drop the empty first component.
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) {
    return make_unexpected(refused(name, "points outside the extraction folder"));
  }
  std::vector<std::string> components;
  std::size_t start = 0;
  // Running while start <= size means the last part after the final separator is also handled,
  // with npos clamped to size. For example, "a//b/" gives the parts "a", "", "b" and "", keeps a
  // and b, and stops when start reaches 6.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    const std::string_view part = name.substr(start, end - start);
    // A ".." is refused wherever it stands, even where an earlier component would absorb it, as in
    // "a/../b".
    if (part == "..") return make_unexpected(refused(name, "points outside the extraction folder"));
    if (!part.empty() && part != ".") components.emplace_back(part);
    start = end + 1;
  }
  return components;
}

// Refuses links and special files, which zip records as a Unix file type in the upper half of an
// entry's external attributes.
Result<void, std::string> check_entry_type(zip_t* archive, zip_uint64_t index,
                                           std::string_view name) {
  // Entries whose attributes cannot be read, or that were not recorded as Unix, pass unchecked,
  // because only Unix mode bits are interpreted here.
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 ||
      system != ZIP_OPSYS_UNIX) {
    return {};
  }
  // The upper 16 bits hold the Unix st_mode; for example, 0xA1FF0000 >> 16 is 0xA1FF, whose S_IFMT
  // bits 0xA000 are S_IFLNK.
  const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
  if (type == S_IFLNK) return make_unexpected(refused(name, "is a link"));
  // A type of 0, meaning none was recorded, is accepted along with regular files and folders.
  if (type != 0 && type != S_IFREG && type != S_IFDIR) {
    return make_unexpected(refused(name, "is neither a file nor a folder"));
  }
  return {};
}

// Every entry checked before anything is written.
Result<std::vector<EntryPlan>, std::string> plan_entries(zip_t* archive) {
  std::vector<EntryPlan> plans;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  // Entries are checked in archive order, and the first refused one ends planning, so its message
  // is the one the caller sees.
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw_name = zip_get_name(archive, index, 0);
    if (raw_name == nullptr) return make_unexpected(std::string(zip_strerror(archive)));
    const std::string_view name(raw_name);
    KORVO_RETURN_IF_ERROR(check_entry_type(archive, index, name));
    KORVO_ASSIGN_OR_RETURN(std::vector<std::string> components, components_of(name));
    // Depth counts only the kept components, so "./a//b" counts 2, and padding with "." or empty
    // parts can neither raise the depth nor hide it.
    if (components.size() > kMaxEntryDepth) {
      return make_unexpected(
          refused(name, "is nested more than " + std::to_string(kMaxEntryDepth) + " levels deep"));
    }
    // Taken from the raw name rather than from the components, because only a trailing separator
    // marks a folder entry.
    const bool folder = name.ends_with('/') || name.ends_with('\\');
    // A name made only of "." and separators, such as "./", names the extraction folder itself, so
    // there is nothing to write for it.
    if (components.empty()) continue;  // the folder itself
    plans.push_back(EntryPlan{index, std::move(components), folder});
  }
  return plans;
}

// Opens (making it when missing) the folder `name` inside `parent`, never through a link.
Result<OwnedFd, OsError> enter_folder(int parent, const std::string& name) {
  // EEXIST is accepted so that a folder made for an earlier entry is reused. If the existing name
  // is a link or a file, the openat below fails instead.
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    return make_unexpected(last_os_error());
  }
  OwnedFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return make_unexpected(last_os_error());
  return folder;
}

Result<void, std::string> write_entry(zip_t* archive, const EntryPlan& plan, int root) {
  // The root descriptor is duplicated so that replacing `current` during the descent never closes
  // the caller's root.
  OwnedFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current) return make_unexpected(last_os_error().text());
  // components is never empty here because plan_entries skips empty names, so size() - 1 cannot
  // wrap. For example, ["deep","er","file.bin"] enters two folders.
  const std::size_t folders = plan.folder ? plan.components.size() : plan.components.size() - 1;
  for (std::size_t i = 0; i < folders; ++i) {
    auto next = enter_folder(current.get(), plan.components[i]);
    if (!next) return make_unexpected(next.error().text());
    current = std::move(*next);
  }
  if (plan.folder) return {};

  // O_EXCL makes an existing file, including one written by an earlier entry with the same path,
  // fail the extraction rather than be overwritten. The umask can only narrow mode 0600.
  OwnedFd out(::openat(current.get(), plan.components.back().c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return make_unexpected(last_os_error().text());
  ZipFile in(zip_fopen_index(archive, plan.index, 0));
  if (!in) return make_unexpected(std::string(zip_strerror(archive)));
  // Data is streamed through a 64 KiB buffer, so the size of an entry does not set memory use. A
  // checksum mismatch surfaces as a zip_fread error such as "CRC error".
  std::array<char, 64 * 1024> buffer;
  while (true) {
    const zip_int64_t read = zip_fread(in.get(), buffer.data(), buffer.size());
    if (read < 0) return make_unexpected(std::string(zip_file_strerror(in.get())));
    if (read == 0) break;
    const ByteView piece(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                         static_cast<std::size_t>(read));
    if (auto written = write_all(out.get(), piece); !written) {
      return make_unexpected(written.error().text());
    }
  }
  // Closing explicitly lets a failed close be reported rather than lost in the destructor.
  if (out.reset() != 0) return make_unexpected(last_os_error().text());
  return {};
}

bool is_installer_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // dot == 0 rejects a name that is only an extension, such as ".exe". The comparison is
  // case-sensitive, so "setup.EXE" does not match.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  return extension == "exe" || extension == "msi";
}

}  // namespace

Result<void, std::string> extract_zip(const fs::path& archive_path, const fs::path& folder) {
  int code = 0;
  // When zip_open fails it leaves only an error code in `code`, which a temporary zip_error_t
  // turns into libzip's text.
  ZipArchive archive(zip_open(archive_path.c_str(), ZIP_RDONLY, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return make_unexpected(std::move(message));
  }
  // Every entry is planned before the target folder is even opened, so a refused archive leaves
  // the folder untouched.
  KORVO_ASSIGN_OR_RETURN(const std::vector<EntryPlan> plans, plan_entries(archive.get()));
  // O_NOFOLLOW refuses a target folder that is itself a link.
  OwnedFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return make_unexpected(last_os_error().text());
  // Writing stops at the first entry that fails, and entries written before it stay in place.
  for (const EntryPlan& plan : plans) {
    KORVO_RETURN_IF_ERROR(write_entry(archive.get(), plan, root.get()));
  }
  return {};
}

Result<std::optional<fs::path>, OsError> find_installer(const fs::path& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), &::closedir);
  if (!listing) return make_unexpected(last_os_error());
  while (true) {
    // readdir returns null both at the end of the listing and on failure, and only errno tells the
    // two apart, so errno is cleared first.
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return make_unexpected(last_os_error());
      return std::optional<fs::path>();
    }
    const std::string_view name(entry->d_name);
    if (!is_installer_name(name)) continue;
    // Because fstatat uses AT_SYMLINK_NOFOLLOW on the listing's own descriptor, a link named
    // setup.exe is skipped rather than followed.
    struct stat info {};
    if (::fstatat(::dirfd(listing.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      return std::optional<fs::path>(folder / name);
    }
  }
}

}  // namespace korvo::updater
