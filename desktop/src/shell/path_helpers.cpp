/*
 * Pure string functions for slash-separated paths, with no file-system access. split drops empty
 * segments, and normalize_path collapses "." and ".." segments while keeping whether the path is
 * absolute and whether it ends in a slash. The joining, resolving and name-extracting functions
 * build on these two.
 */
#include "shell/path_helpers.h"

#include <vector>

namespace korvo::shell {
namespace {

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs until start passes the size so the last segment is taken; empty segments from repeated
  // slashes are skipped. Example: "a//b/" gives a and b.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The path without the "/"s at its end; "/" itself stays.
std::string_view trim_trailing(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize_path(std::string_view path) {
  const bool absolute = is_absolute_path(path);
  std::vector<std::string_view> kept;
  for (const std::string_view part : split(path)) {
    if (part == ".") continue;
    // A ".." cancels the previous real segment; at the root it is dropped, and in a relative path
    // with nothing to cancel it is kept. Example: "../a/../.." gives "../..".
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // An empty result means the current directory. Example: "a/.." gives ".".
  if (out.empty()) out.push_back('.');
  // A trailing slash on the input is kept, unless the output is already the root "/".
  if (!path.empty() && path.back() == '/' && out.back() != '/') out += '/';
  return out;
}

std::string join_paths(std::span<const std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  // Empty parts were skipped, so they add no doubled slash; the joined string is then normalized.
  return normalize_path(joined);
}

std::string resolve_paths(std::span<const std::string> parts, std::string_view cwd) {
  std::string resolved;
  // Walks right to left, prepending each part, and stops once the result is absolute, so parts
  // left of the last absolute one are ignored. Example: {"/a", "/b", "c"} gives "/b/c".
  for (auto part = parts.rbegin(); part != parts.rend() && !is_absolute_path(resolved); ++part) {
    if (part->empty()) continue;
    resolved = resolved.empty() ? *part : *part + "/" + resolved;
  }
  if (!is_absolute_path(resolved)) {
    resolved = resolved.empty() ? std::string(cwd) : std::string(cwd) + "/" + resolved;
  }
  std::string out = normalize_path(resolved);
  // Unlike normalize_path, the trailing slash is removed, except when the result is the root.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::optional<std::string> path_basename(std::string_view path,
                                         std::optional<std::string_view> ext) {
  const std::vector<std::string_view> parts = split(trim_trailing(path));
  // An empty path, the root, or a last segment of ".." has no base name.
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  std::string_view name = parts.back();
  // The extension is removed only when the name is longer than it, so "a.txt" with ".txt" gives
  // "a", while ".txt" stays as it is.
  if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
    name.remove_suffix(ext->size());
  }
  return std::string(name);
}

std::optional<std::string> path_dirname(std::string_view path) {
  const std::string_view trimmed = trim_trailing(path);
  // The root and the empty path have no parent, and neither does a bare name with no slash.
  if (trimmed == "/" || trimmed.empty()) return std::nullopt;
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // Slashes before the last segment are trimmed too, and a parent that trims to empty, as with
  // "/a", is the root.
  std::string_view parent = trim_trailing(trimmed.substr(0, slash));
  return std::string(parent.empty() ? "/" : parent);
}

std::optional<std::string> path_extname(std::string_view path) {
  const std::optional<std::string> name = path_basename(path);
  if (!name) return std::nullopt;
  // The last dot wins, so "x.tar.gz" gives "gz", while a name ending in a dot, like "a.", has
  // none.
  const std::size_t dot = name->rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name->size()) return std::nullopt;
  return name->substr(dot + 1);
}

}  // namespace korvo::shell
