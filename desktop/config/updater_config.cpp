#include "config/updater_config.h"

namespace korvo::config {

UpdaterConfig updater_config(std::string_view base_domain, std::string_view pubkey) {
  UpdaterConfig config;
  config.endpoints.push_back("https://" + std::string(base_domain) + "/dl/latest.json");
  config.pubkey = std::string(pubkey);
  return config;
}

}  // namespace korvo::config
