// The resolved grants: for every allowed built-in command, under its full name, the list of
// entries that allow it (windows and the kind of page), ordered by name.
//
// Built once with the application context and read-only afterwards; any thread may read it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/capability.h"
#include "config/url_pattern.h"
#include "config/window_pattern.h"

namespace korvo::config {

enum class GrantContext { kLocal, kRemote };

struct GrantEntry {
  GrantContext context = GrantContext::kLocal;
  std::optional<UrlPattern> url;  // the remote pages' pattern; none for the local pages
  std::vector<WindowPattern> windows;
};

using GrantTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

// The table of `capability`: each allowed command with one local entry when the capability
// grants the local pages, then one remote entry per URL pattern, each for the capability's
// windows in label order. A window or URL pattern that does not parse ends the process with a
// fatal report: the values are compiled in, so that is a broken build.
GrantTable build_grant_table(const Capability& capability);

}  // namespace korvo::config
