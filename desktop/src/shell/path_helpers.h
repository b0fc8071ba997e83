// The pure path helpers that pages may call (plugin:path|...), on this platform's paths: "/" is
// the one separator, an absolute path starts with it, and nothing here looks at the file system.
//
//   normalize("a//b/./c/../d") = "a/b/d"; "" and "." stay "."; ".." that would climb above the root
//   of an absolute path is dropped ("/../a" = "/a"), above a relative start it is kept
//   ("../a/../../b" = "../../b"); a trailing "/" is kept ("a/b/" = "a/b/").
//   join: the parts joined with "/", empty parts skipped, then normalized (an absolute part does
//   not restart the path: join("a", "/b") = "a/b").
//   resolve: from the last part back to the first absolute one, then from `cwd`; normalized, and
//   never with a trailing "/".
//   basename / dirname / extname: of the path without its trailing "/"; each fails when the path
//   has no such part ("/" has no basename, "a" no dirname, "a" and ".profile" no extension).
//
// Pure; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvo::shell {

std::string normalize_path(std::string_view path);
std::string join_paths(std::span<const std::string> parts);
std::string resolve_paths(std::span<const std::string> parts, std::string_view cwd);
bool is_absolute_path(std::string_view path);
// The last part; with `ext` given, without that ending (when something is left).
std::optional<std::string> path_basename(std::string_view path,
                                         std::optional<std::string_view> ext = std::nullopt);
std::optional<std::string> path_dirname(std::string_view path);
// The extension without its dot.
std::optional<std::string> path_extname(std::string_view path);

}  // namespace korvo::shell
