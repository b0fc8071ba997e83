// The grant of built-in commands to pages: one capability, `main-capability`, and the permission
// sets it names, resolved into the names of the commands they allow.
//
// Built-in commands are named "plugin:" + group + "|" + command ("plugin:dialog|open"). The
// program's own commands have no grants: only its local pages may call them (see grants.h).
//
// Plain values built from constants; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvo::config {

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;      // window patterns
  bool local = false;                    // granted to the local pages
  std::vector<std::string> remote_urls;  // URL patterns of the remote pages granted
  std::vector<std::string> permissions;  // permission and permission-set names
};

// `main-capability` for the service on `chat_host` and `base_domain`: windows `main` and
// `control`; the local pages, the chat origin and every subdomain of the base domain;
// core:default, dialog:allow-open, dialog:allow-save, notification:default and updater:default.
Capability main_capability(std::string_view chat_host, std::string_view base_domain);

// The full names of the commands that `permissions` allow, sorted, without repeats. An unknown
// permission allows nothing.
std::vector<std::string> allowed_commands(const std::vector<std::string>& permissions);

}  // namespace korvo::config
