// VerifiedBootstrap: a configuration whose envelope verified, with what it was verified by, and its
// JSON form for the pages.
//
// The record owns all of its parts; a copy is deep. Plain value; any thread.
#pragma once

#include <string>

#include "bootstrap/client_config.h"

namespace korvo {

// Fields in declaration order, which is also the order of the JSON form.
struct VerifiedBootstrap {
  ClientBootstrapConfig config;   // read from config_json and accepted by validate_config
  std::string public_key_b64url;  // publicKeyB64url: the signer's 32 key bytes, base64url again
  std::string config_json;        // configJson: the exact signed text
  std::string config_sha256;      // configSha256: lowercase hex SHA-256 of config_json
  bool pinned = false;            // a pinned key was given and matched

  bool operator==(const VerifiedBootstrap&) const = default;
};

// Compact JSON: {"config":{...},"publicKeyB64url":"...","configJson":"...","configSha256":"...",
// "pinned":true}. The configuration in its written form (client_config.h); configJson as a JSON
// string of the signed text.
std::string serialize_verified_bootstrap(const VerifiedBootstrap& verified);

}  // namespace korvo
