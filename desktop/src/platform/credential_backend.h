// CredentialBackend: the operating system's credential store, one secret per (service, account).
//
// The backend moves bytes only. Limits, text encoding checks, the user-facing error texts and the
// wiping of buffers that held a secret belong to the caller (keystore/keyring.h), so they behave
// the same on every platform. A missing entry is a distinct outcome of `read` and is success for
// `remove`. Backends hold no per-call state: any thread may call them at the same time, and a
// single call is atomic in the store (a sequence of calls is not).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace korvo::platform {

enum class CredentialErrorKind : std::uint8_t {
  kUnavailable,  // no usable store for this user: no session, no default collection, or locked
  kNoEntry,      // the store reported that the entry it was asked to change does not exist
  kFailure,      // any other failure of the store
};

struct CredentialError {
  CredentialErrorKind kind = CredentialErrorKind::kFailure;
  std::string detail;  // the store's own description of what went wrong

  static CredentialError unavailable(std::string detail) {
    return {CredentialErrorKind::kUnavailable, std::move(detail)};
  }
  static CredentialError no_entry() { return {CredentialErrorKind::kNoEntry, {}}; }
  static CredentialError failure(std::string detail) {
    return {CredentialErrorKind::kFailure, std::move(detail)};
  }
  bool operator==(const CredentialError&) const = default;
};

class CredentialBackend {
 public:
  virtual ~CredentialBackend() = default;

  // The stored bytes, or nullopt when there is no entry. The caller owns the returned bytes and
  // wipes them when it drops them.
  virtual Result<std::optional<std::string>, CredentialError> read(std::string_view service,
                                                                   std::string_view account) = 0;

  // Creates the entry or replaces its value whole. A failed write leaves the store as it was.
  virtual Result<void, CredentialError> write(std::string_view service, std::string_view account,
                                              std::string_view secret) = 0;

  // Deletes the entry; a missing entry is success.
  virtual Result<void, CredentialError> remove(std::string_view service,
                                               std::string_view account) = 0;
};

}  // namespace korvo::platform
