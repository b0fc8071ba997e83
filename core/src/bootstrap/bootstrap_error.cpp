/*
 * Turns a BootstrapError into its message. The kind's numeric value indexes a table of format
 * templates kept in enum order, and a switch on the kind chooses which carried values fill the
 * template's placeholders.
 */
#include "bootstrap/bootstrap_error.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace korvo {
namespace {

// One template per variant, in the variant order.
constexpr std::array<std::string_view, 13> kTemplates = {
    "bootstrap envelope too large ({} bytes)",
    "malformed bootstrap envelope: {}",
    "unsupported bootstrap schemaVersion: {}",
    "unsupported bootstrap alg: {}",
    "invalid publicKey: {}",
    "invalid pinned public key: {}",
    "bootstrap publicKey does not match pinned key",
    "invalid signature encoding: {}",
    "Ed25519 signature verification failed",
    "malformed configJson: {}",
    "endpoint {} rejected: {}",
    "security floor downgrade rejected: {}",
    "invalid config value: {}",
};

}  // namespace

std::string bootstrap_error_text(const BootstrapError& error) {
  // The table must have exactly one entry per kind, in the same order as BootstrapErrorKind,
  // because the enum value is used directly as the index.
  const std::string_view tmpl = kTemplates[static_cast<std::size_t>(error.kind)];
  using K = BootstrapErrorKind;
  switch (error.kind) {
    case K::TooLarge:
    case K::UnsupportedSchema:
      // fmt::runtime is needed because the template is chosen at run time and cannot be checked as
      // a compile-time format string.
      return fmt::format(fmt::runtime(tmpl), error.number);
    case K::PinnedKeyMismatch:
    case K::SignatureInvalid:
      // These two templates have no placeholder, so the text is returned unchanged.
      return std::string(tmpl);
    case K::EndpointRejected:
      return fmt::format(fmt::runtime(tmpl), error.detail, error.reason);
    default:
      // Each remaining kind has exactly one placeholder, which is filled with the detail text.
      return fmt::format(fmt::runtime(tmpl), error.detail);
  }
}

}  // namespace korvo
