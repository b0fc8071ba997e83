// korvo-subst: drive-letter mappings of folders, with the command line and listing of `subst`.
//
//   korvo-subst              lists the mappings, one line each: "S:\: => /path/to/folder"
//   korvo-subst S: FOLDER    maps S: to FOLDER
//   korvo-subst S: /D        removes the mapping of S:
//
// Exit code 0 on success, 1 when the letter is already mapped, the folder does not exist or its
// path holds a control character (a line break would forge a line of the listing), the letter is
// not mapped (for /D) or the arguments are wrong; messages go to standard error. A
// mapping is a symbolic link named after the letter in the user's drive-link folder
// (platform/linux/drive_links.h), which lives in the runtime folder and so vanishes at logout.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_error.h"
#include "platform/drive_platform.h"
#include "platform/linux/drive_links.h"

namespace {

using korvo::platform::drive_link_path;
using korvo::platform::open_drive_links_dir;
using korvo::platform::parse_drive_text;

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

// The listing is read line by line, so a target is written on its one line: control characters,
// line breaks among them, as "\xHH". Folders with such names cannot be mapped here; this is for
// links made by other means.
std::string listed_form(const std::string& target) {
  std::string out;
  for (const char c : target) {
    if (is_control(c)) {
      constexpr char kHex[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    } else {
      out += c;
    }
  }
  return out;
}

bool is_link(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int list_mappings() {
  auto dir = open_drive_links_dir(/*create=*/false);
  if (!dir) {
    if (dir.error().code == ENOENT) return 0;  // nothing was ever mapped in this session
    return fail(dir.error().text());
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(drive_link_path(letter), ec);
    if (ec) continue;
    std::printf("%c:\\: => %s\n", letter, listed_form(target.native()).c_str());
  }
  return 0;
}

// The folder as the mapping records it: absolute, without "." and ".." parts or a trailing slash.
std::filesystem::path mapped_form(const std::filesystem::path& folder) {
  std::filesystem::path full = std::filesystem::absolute(folder).lexically_normal();
  if (!full.has_filename() && full != full.root_path()) full = full.parent_path();
  return full;
}

int create_mapping(char letter, const std::string& folder) {
  const std::filesystem::path link = drive_link_path(letter);
  if (is_link(link)) return fail("Drive already SUBSTed");
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail("Path not found - " + folder);
  }
  const std::string mapped = mapped_form(folder).native();
  if (std::any_of(mapped.begin(), mapped.end(), is_control)) {
    return fail("Invalid parameter - " + listed_form(folder));
  }
  auto dir = open_drive_links_dir(/*create=*/true);
  if (!dir) return fail(dir.error().text());
  if (::symlink(mapped.c_str(), link.c_str()) != 0) {
    if (errno == EEXIST) return fail("Drive already SUBSTed");
    return fail(korvo::last_os_error().text());
  }
  return 0;
}

int remove_mapping(char letter, std::string_view drive) {
  auto dir = open_drive_links_dir(/*create=*/false);
  const std::filesystem::path link = drive_link_path(letter);
  if (!dir || !is_link(link)) return fail("Invalid parameter - " + std::string(drive));
  if (::unlink(link.c_str()) != 0) return fail(korvo::last_os_error().text());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return list_mappings();
  if (args.size() != 2) return fail("Incorrect number of parameters - " + args.front());
  const std::optional<char> letter = parse_drive_text(args[0]);
  if (!letter) return fail("Invalid parameter - " + args[0]);
  if (args[1] == "/D" || args[1] == "/d") return remove_mapping(*letter, args[0]);
  return create_mapping(*letter, args[1]);
}
