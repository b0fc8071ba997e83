/*
 * Writes a VerifiedBootstrap as compact JSON for the pages.
 */
#include "bootstrap/verified_bootstrap.h"

#include "json/json_writer.h"

namespace korvo {

// Members are written in the struct's declaration order. The configuration is nested through
// write_client_config, and configJson is written as an escaped JSON string of the signed text
// rather than embedded as an object.
std::string serialize_verified_bootstrap(const VerifiedBootstrap& verified) {
  json::JsonWriter w;
  w.begin_object();
  w.key("config");
  write_client_config(w, verified.config);
  w.key("publicKeyB64url").string(verified.public_key_b64url);
  w.key("configJson").string(verified.config_json);
  w.key("configSha256").string(verified.config_sha256);
  w.key("pinned").boolean(verified.pinned);
  w.end_object();
  return w.take();
}

}  // namespace korvo
