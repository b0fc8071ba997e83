// What the updater is configured with: where it fetches the release description and the key that
// every downloaded package must be signed with.
//
// A plain value, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvo::config {

struct UpdaterConfig {
  // "https://" + the base domain + "/dl/latest.json"
  std::vector<std::string> endpoints;
  // The Base64 text (152 characters) of the signer's minisign public-key file.
  std::string pubkey;
};

// The settings for the service on `base_domain` whose packages are signed with the key of the
// minisign public-key file whose Base64 text is `pubkey`.
UpdaterConfig updater_config(std::string_view base_domain, std::string_view pubkey);

}  // namespace korvo::config
