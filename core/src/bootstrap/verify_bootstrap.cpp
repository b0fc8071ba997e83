/*
 * verify_bootstrap is built as a chain of small helpers. Each helper wraps one reader, decoder or
 * crypto call and maps its failure to one BootstrapErrorKind, carrying either the library's
 * message or the offending number. KORVO_RETURN_IF_ERROR and KORVO_ASSIGN_OR_RETURN stop the chain
 * at the first failing helper, so every later step sees only values the earlier ones accepted. The
 * decoded key bytes flow from their decoder into the pin, point and signature checks, and the
 * configuration text is parsed only once the signature over it holds.
 */
#include "bootstrap/verify_bootstrap.h"

#include <string>

#include "base/base64.h"
#include "bootstrap/b64url_exact.h"
#include "bootstrap/bootstrap_envelope.h"
#include "bootstrap/client_config.h"
#include "bootstrap/config_rules.h"
#include "crypto/constant_time.h"
#include "crypto/ed25519_strict.h"
#include "crypto/sha256.h"

namespace korvo {
namespace {

using K = BootstrapErrorKind;

// Compared for equality, so both 0 and 2 are refused.
constexpr std::uint64_t kSupportedSchema = 1;
// Compared byte for byte: "ed25519", "EdDSA" and a copy with a space around it are all refused.
constexpr std::string_view kSupportedAlg = "Ed25519";

Unexpected<BootstrapError> fail(K kind, std::string detail = {}) {
  return make_unexpected(BootstrapError::with_detail(kind, std::move(detail)));
}

// Works on the raw byte count before any parsing: 65,536 bytes pass and 65,537 fail with that
// number in the error, so oversized or deeply nested input never reaches the reader.
Result<void, BootstrapError> check_size(ByteView envelope) {
  if (envelope.size() > kMaxBootstrapEnvelopeBytes) {
    return make_unexpected(BootstrapError::with_number(K::TooLarge, envelope.size()));
  }
  return {};
}

Result<BootstrapEnvelope, BootstrapError> read_envelope(ByteView envelope) {
  auto read = read_bootstrap_envelope(as_text(envelope));
  // The reader's own message, with its line and column, becomes the detail of the
  // MalformedEnvelope error.
  if (!read) return fail(K::MalformedEnvelope, std::move(read).error());
  return std::move(read).value();
}

Result<void, BootstrapError> check_schema_and_alg(const BootstrapEnvelope& envelope) {
  // Schema is checked before alg, so an envelope wrong in both reports the schema.
  if (envelope.schema_version != kSupportedSchema) {
    return make_unexpected(
        BootstrapError::with_number(K::UnsupportedSchema, envelope.schema_version));
  }
  if (envelope.alg != kSupportedAlg) return fail(K::UnsupportedAlg, envelope.alg);
  return {};
}

// Decodes a base64url text to exactly `length` bytes, or fails with `kind` and the decoder's
// detail.
Result<Bytes, BootstrapError> decode_exact(std::string_view text, std::size_t length, K kind) {
  auto bytes = decode_b64url_exact(text, length);
  if (!bytes) return fail(kind, std::move(bytes).error());
  return std::move(bytes).value();
}

// The pinned key, when one is given, must be the envelope's key. Returns whether it was pinned.
Result<bool, BootstrapError> check_pin(ByteView public_key,
                                       std::optional<std::string_view> pinned_key_b64url) {
  // No pin means no check and an unpinned result; this is not an error.
  if (!pinned_key_b64url) return false;
  // Runs after the envelope's key has decoded, so a bad envelope key is reported before a bad pin;
  // the pin must also decode to exactly 32 bytes.
  KORVO_ASSIGN_OR_RETURN(
      Bytes pinned, decode_exact(*pinned_key_b64url, kEd25519PublicKeySize, K::InvalidPinnedKey));
  // Compares decoded bytes, so encoding details such as whitespace around the pin do not matter,
  // and the comparison does not stop early at the first differing byte.
  if (!constant_time_equal(ByteView(pinned), public_key)) return fail(K::PinnedKeyMismatch);
  return true;
}

Result<void, BootstrapError> check_key_point(ByteView public_key) {
  // A key that does not decode at all is reported before the small-order test, which needs a
  // decoded point.
  if (!ed25519_point_decodes(public_key))
    return fail(K::InvalidPublicKey, "not a valid Ed25519 point");
  if (ed25519_is_small_order(public_key))
    return fail(K::InvalidPublicKey, "weak (small-order) key");
  return {};
}

Result<void, BootstrapError> check_signature(ByteView public_key, std::string_view config_json,
                                             ByteView signature) {
  // The message is config_json as held after the envelope's JSON string was unescaped, not the
  // characters between its quotes.
  if (!ed25519_verify_strict(public_key, as_bytes(config_json), signature)) {
    return fail(K::SignatureInvalid);
  }
  return {};
}

Result<ClientBootstrapConfig, BootstrapError> read_config(std::string_view config_json) {
  // Only parsing happens here; value rules are applied separately by validate_config.
  auto config = parse_client_config(config_json);
  if (!config) return fail(K::MalformedConfig, std::move(config).error());
  return std::move(config).value();
}

}  // namespace

Result<VerifiedBootstrap, BootstrapError> verify_bootstrap(
    ByteView envelope_bytes, std::optional<std::string_view> pinned_key_b64url) {
  KORVO_RETURN_IF_ERROR(check_size(envelope_bytes));
  KORVO_ASSIGN_OR_RETURN(BootstrapEnvelope envelope, read_envelope(envelope_bytes));
  KORVO_RETURN_IF_ERROR(check_schema_and_alg(envelope));
  KORVO_ASSIGN_OR_RETURN(Bytes public_key, decode_exact(envelope.public_key, kEd25519PublicKeySize,
                                                        K::InvalidPublicKey));
  // The pin is compared before the point check, so a mismatched pin hides a weak or invalid key.
  KORVO_ASSIGN_OR_RETURN(bool pinned, check_pin(public_key, pinned_key_b64url));
  // Rejects bad and small-order keys before the signature is even decoded.
  KORVO_RETURN_IF_ERROR(check_key_point(public_key));
  KORVO_ASSIGN_OR_RETURN(Bytes signature, decode_exact(envelope.signature, kEd25519SignatureSize,
                                                       K::InvalidSignatureEncoding));
  KORVO_RETURN_IF_ERROR(check_signature(public_key, envelope.config_json, signature));
  KORVO_ASSIGN_OR_RETURN(ClientBootstrapConfig config, read_config(envelope.config_json));
  // Applies the configuration rules; the tests show security-floor, endpoint-host and limit-range
  // rejections coming from this step.
  KORVO_RETURN_IF_ERROR(validate_config(config));

  VerifiedBootstrap verified;
  verified.config = std::move(config);
  // Re-encoded from the decoded bytes, so whitespace that surrounded the key in the envelope is
  // gone from the result.
  verified.public_key_b64url = base64url_encode(public_key);
  // Must run before the next line moves config_json away; swapping the two would hash a moved-from
  // string.
  verified.config_sha256 = sha256_hex(as_bytes(envelope.config_json));
  verified.config_json = std::move(envelope.config_json);
  verified.pinned = pinned;
  return verified;
}

}  // namespace korvo
