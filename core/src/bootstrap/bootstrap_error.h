// BootstrapError: the one error type of bootstrap verification and the configuration rules.
//
// Thirteen variants in a fixed order, each with one text template (bootstrap_error_text). A
// variant carries nothing, a number, a detail text, or (EndpointRejected) the endpoint's name and
// a reason. Plain value; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace korvo {

enum class BootstrapErrorKind : std::uint8_t {
  TooLarge,                  // 0  number: envelope size in bytes
  MalformedEnvelope,         // 1  detail
  UnsupportedSchema,         // 2  number: schemaVersion
  UnsupportedAlg,            // 3  detail: the alg value
  InvalidPublicKey,          // 4  detail
  InvalidPinnedKey,          // 5  detail
  PinnedKeyMismatch,         // 6
  InvalidSignatureEncoding,  // 7  detail
  SignatureInvalid,          // 8
  MalformedConfig,           // 9  detail
  EndpointRejected,          // 10 detail: endpoint name; reason
  SecurityFloorDowngrade,    // 11 detail
  InvalidConfigValue,        // 12 detail
};

struct BootstrapError {
  BootstrapErrorKind kind;
  std::string detail;
  std::string reason;        // EndpointRejected only
  std::uint64_t number = 0;  // TooLarge, UnsupportedSchema

  static BootstrapError of(BootstrapErrorKind kind) { return {kind, {}, {}, 0}; }
  static BootstrapError with_detail(BootstrapErrorKind kind, std::string detail) {
    return {kind, std::move(detail), {}, 0};
  }
  static BootstrapError with_number(BootstrapErrorKind kind, std::uint64_t number) {
    return {kind, {}, {}, number};
  }
  static BootstrapError endpoint_rejected(std::string name, std::string reason) {
    return {BootstrapErrorKind::EndpointRejected, std::move(name), std::move(reason), 0};
  }

  bool operator==(const BootstrapError&) const = default;
};

// The variant's template with what it carries put in; numbers in decimal, texts as they are.
std::string bootstrap_error_text(const BootstrapError& error);

}  // namespace korvo
