// verify_bootstrap: turns the bytes of a signed bootstrap envelope into a trusted configuration.
//
// The checks run in a fixed order, cheap ones first: size, the envelope's own JSON, schema and
// algorithm, the keys' encodings and the pin, the key as a curve point, the signature's encoding,
// then the strict Ed25519 signature over the exact configuration text, and only then is that text
// read and held to the configuration rules. The first failing check is the one error returned.
//
// Pure function: no file, network, clock or shared state. Any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "bootstrap/bootstrap_error.h"
#include "bootstrap/verified_bootstrap.h"

namespace korvo {

// Envelopes above this many bytes are refused before anything is read.
inline constexpr std::size_t kMaxBootstrapEnvelopeBytes = 65'536;

// Verifies `envelope` (as received or read from disk). With `pinned_key_b64url` (base64url of 32
// bytes, white space around it allowed) the envelope's key must be that key, and the result is
// marked pinned; without it any valid signer is accepted and the result is not pinned.
Result<VerifiedBootstrap, BootstrapError> verify_bootstrap(
    ByteView envelope, std::optional<std::string_view> pinned_key_b64url);

}  // namespace korvo
