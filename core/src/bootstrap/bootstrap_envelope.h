// BootstrapEnvelope: the signed wrapper in which the service sends its configuration, and its
// reader.
//
//   { "schemaVersion": 1, "alg": "Ed25519", "publicKey": <43 base64url chars>,
//     "configJson": <the configuration as a JSON text>, "signature": <86 base64url chars> }
//
// All five members are required; the array form lists them in this order. The texts are stored
// with their escapes resolved, so `config_json` is the decoded string value: the bytes that were
// signed. Plain value and pure function; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace korvo {

struct BootstrapEnvelope {
  std::uint64_t schema_version = 0;  // schemaVersion
  std::string alg;
  std::string public_key;   // publicKey
  std::string config_json;  // configJson
  std::string signature;

  bool operator==(const BootstrapEnvelope&) const = default;
};

// Reads `text` as one envelope (strict JSON, nothing but white space after it). A failure is the
// reader's message followed by " at line {} column {}".
Result<BootstrapEnvelope, std::string> read_bootstrap_envelope(std::string_view text);

}  // namespace korvo
