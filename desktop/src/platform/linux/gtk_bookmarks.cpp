/*
 * Locates the GTK 3 bookmarks file, builds percent-encoded file URIs and rewrites the file:
 * replace_bookmark keeps each line whose URI lacks the owned prefix, appends the new line, and
 * writes the result to a temporary file that is renamed over the old one.
 */
#include "platform/linux/gtk_bookmarks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/posix_file.h"

namespace korvo::platform {
namespace {

bool kept_in_uri(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::optional<std::filesystem::path> gtk_bookmarks_file() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, the same as an unset one.
  if (config != nullptr && config[0] == '/') {
    return std::filesystem::path(config) / "gtk-3.0" / "bookmarks";
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".config" / "gtk-3.0" / "bookmarks";
  }
  return std::nullopt;
}

std::string file_uri(const std::filesystem::path& absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char ch : absolute_path.native()) {
    const auto c = static_cast<unsigned char>(ch);
    if (kept_in_uri(c)) {
      uri.push_back(ch);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0x0F]);
    }
  }
  return uri;
}

Result<void, OsError> replace_bookmark(const std::filesystem::path& file,
                                       std::string_view owned_prefix, std::string_view line) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return make_unexpected(os_error_from(ec));

  std::string old_content;
  // A file that cannot be opened counts as empty, so the result holds just the new line.
  if (std::ifstream in(file, std::ios::binary); in) {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    old_content = buffer.str();
  }
  std::string content;
  std::size_t start = 0;
  while (start < old_content.size()) {
    std::size_t end = old_content.find('\n', start);
    if (end == std::string::npos) end = old_content.size();
    const std::string_view existing(old_content.data() + start, end - start);
    // The URI is the text before the first space, or the whole line when it has no space.
    const std::string_view uri = existing.substr(0, existing.find(' '));
    if (!uri.starts_with(owned_prefix)) {
      content.append(existing);
      content.push_back('\n');
    }
    // A last line without a newline is kept and given one.
    start = end + 1;
  }
  content.append(line);
  content.push_back('\n');

  std::filesystem::path temp = file;
  temp += ".korvo-" + std::to_string(::getpid());
  // O_NOFOLLOW refuses a symbolic link at the temporary name.
  OwnedFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd) return make_unexpected(last_os_error());
  Result<void, OsError> written = write_all(fd.get(), as_bytes(content));
  // A failed close also fails the write, but does not replace an earlier write error.
  if (fd.reset() != 0 && written) written = make_unexpected(last_os_error());
  if (written && ::rename(temp.c_str(), file.c_str()) != 0)
    written = make_unexpected(last_os_error());
  // On failure the temporary file is removed and the old file is left as it was.
  if (!written) ::unlink(temp.c_str());
  return written;
}

}  // namespace korvo::platform
