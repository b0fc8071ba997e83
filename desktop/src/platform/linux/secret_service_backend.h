// SecretServiceBackend: the CredentialBackend of Linux desktops, on the Secret Service (libsecret).
//
// Entries live only in the user's default collection, and only while that collection exists and is
// unlocked; otherwise every call reports the store as unavailable rather than prompting, and
// nothing is ever written to the session collection (which would vanish at logout). Values are
// stored as bytes, so a NUL inside a value survives. No GLib type leaves this file. Stateless but
// for libsecret's one connection per process, which is dropped whenever the store answers that it
// is unavailable, so that a keyring daemon that was restarted is found again; any thread.
#pragma once

#include "platform/credential_backend.h"

namespace korvo::platform {

class SecretServiceBackend final : public CredentialBackend {
 public:
  Result<std::optional<std::string>, CredentialError> read(std::string_view service,
                                                           std::string_view account) override;
  Result<void, CredentialError> write(std::string_view service, std::string_view account,
                                      std::string_view secret) override;
  Result<void, CredentialError> remove(std::string_view service, std::string_view account) override;
};

}  // namespace korvo::platform
