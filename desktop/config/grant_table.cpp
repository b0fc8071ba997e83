#include "config/grant_table.h"

#include <algorithm>

#include "config/build_failure.h"

namespace korvo::config {
namespace {

template <typename Pattern>
Pattern parse_or_die(std::string_view text) {
  auto pattern = Pattern::parse(text);
  if (!pattern) fatal_build_error(pattern.error());
  return std::move(*pattern);
}

std::vector<WindowPattern> window_patterns(const Capability& capability) {
  std::vector<std::string> labels = capability.windows;
  std::sort(labels.begin(), labels.end());
  std::vector<WindowPattern> patterns;
  for (const std::string& label : labels) patterns.push_back(parse_or_die<WindowPattern>(label));
  return patterns;
}

// The entries that every allowed command gets: the local pages, then each remote pattern.
std::vector<GrantEntry> grant_entries(const Capability& capability) {
  std::vector<GrantEntry> entries;
  if (capability.local) {
    entries.push_back({GrantContext::kLocal, std::nullopt, window_patterns(capability)});
  }
  for (const std::string& url : capability.remote_urls) {
    entries.push_back(
        {GrantContext::kRemote, parse_or_die<UrlPattern>(url), window_patterns(capability)});
  }
  return entries;
}

}  // namespace

GrantTable build_grant_table(const Capability& capability) {
  // The patterns are parsed once, before any row, so a bad one stops the build whatever the
  // permissions; every row holds its own copy of the entries.
  const std::vector<GrantEntry> entries = grant_entries(capability);
  GrantTable table;
  for (std::string& command : allowed_commands(capability.permissions)) {
    table.emplace(std::move(command), entries);
  }
  return table;
}

}  // namespace korvo::config
