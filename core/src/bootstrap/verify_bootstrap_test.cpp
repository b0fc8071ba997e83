/*
 * Tests verify_bootstrap against the fixture signer. A test fixture builds one good signed
 * envelope and pins its key, and each test changes one part of it. Outcomes are compared as the
 * exact error texts from bootstrap_error_text, or "ok", so the wording, the reported column
 * numbers and the order of the checks are all fixed by these tests. Hex helpers build raw keys and
 * scalars, and one helper uses OpenSSL to forge a small-order-R signature, showing that strict
 * verification refuses what a plain check accepts.
 */
#include "bootstrap/verify_bootstrap.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <string>

#include "base/base64.h"
#include "bootstrap/bootstrap_test_signer.h"
#include "bootstrap/client_config.h"
#include "bootstrap/service_identity.h"
#include "crypto/openssl_ptr.h"
#include "crypto/sha256.h"
#include "json/json_writer.h"

namespace korvo {
namespace {

using bootstrap_test::envelope_json;
using bootstrap_test::signed_envelope;
using bootstrap_test::TestSigner;
using bootstrap_test::valid_config_json;

// The error text of verifying `envelope`, or "ok".
std::string verify_text(std::string_view envelope, std::optional<std::string_view> pinned) {
  auto result = verify_bootstrap(as_bytes(envelope), pinned);
  // Collapses a result to one string so table-driven cases can compare success and every error
  // kind the same way.
  return result ? "ok" : bootstrap_error_text(result.error());
}

Bytes from_hex(std::string_view hex) {
  Bytes out;
  // Reads two hex digits per byte in string order, so hex written little-endian stays
  // little-endian.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// base64url without padding, the form the envelope fields use.
std::string b64(std::string_view hex) { return base64url_encode(from_hex(hex)); }

// L, the group order, little-endian.
constexpr std::string_view kGroupOrderHex =
    "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010";

// Each test gets a fresh fixture signer, its key as the pin, a configuration stamped 1700000000
// and that configuration's signed envelope.
class VerifyBootstrap : public ::testing::Test {
 protected:
  VerifyBootstrap()
      : signer_(TestSigner::fixture()),
        pinned_(signer_.public_key_b64url()),
        config_(valid_config_json(1700000000)),
        good_(signed_envelope(signer_, config_)) {}

  // Always verifies against the fixture's pin; tests that need another pin or none call
  // verify_text directly.
  std::string verify(std::string_view envelope) { return verify_text(envelope, pinned_); }

  // An envelope with the fixture's key and `signature` over the good configuration.
  std::string with_signature(std::string_view signature) {
    // Keeps the key and configuration valid, so only the signature decides the outcome.
    return envelope_json(pinned_, config_, signature);
  }

  // Members are initialised in this declaration order and each initialiser reads the ones above
  // it; reordering these fields would make the constructor read unconstructed strings.
  TestSigner signer_;
  std::string pinned_;
  std::string config_;
  std::string good_;
};

TEST_F(VerifyBootstrap, AcceptsAGoodEnvelopeAndReturnsWhatWasSigned) {
  auto result = verify_bootstrap(as_bytes(good_), pinned_);
  ASSERT_TRUE(result) << bootstrap_error_text(result.error());
  auto expected_config = parse_client_config(config_);
  ASSERT_TRUE(expected_config);
  EXPECT_EQ(result->config, *expected_config);
  EXPECT_EQ(result->public_key_b64url, pinned_);
  EXPECT_EQ(result->config_json, config_);
  EXPECT_EQ(result->config_sha256, sha256_hex(as_bytes(config_)));
  // 64 characters: 32 hash bytes in hex.
  EXPECT_EQ(result->config_sha256.size(), 64u);
  EXPECT_TRUE(result->pinned);

  // The same bytes without a pin still verify; only the pinned flag changes.
  auto unpinned = verify_bootstrap(as_bytes(good_), std::nullopt);
  ASSERT_TRUE(unpinned);
  EXPECT_FALSE(unpinned->pinned);
}

TEST_F(VerifyBootstrap, SizeCapComesFirst) {
  // Pads with spaces to exactly 65,536 bytes; trailing whitespace is accepted by the reader, so
  // only the cap can decide the next line.
  std::string exactly = good_ + std::string(kMaxBootstrapEnvelopeBytes - good_.size(), ' ');
  EXPECT_EQ(verify(exactly), "ok");
  // One more byte goes over the cap.
  EXPECT_EQ(verify(exactly + " "), "bootstrap envelope too large (65537 bytes)");
  // Too large wins over not being JSON at all.
  EXPECT_EQ(verify(std::string(100'000, '[')), "bootstrap envelope too large (100000 bytes)");
}

TEST_F(VerifyBootstrap, EnvelopeReadingFailures) {
  const std::string sig = signer_.sign_b64url(config_);
  // body is the shared prefix of the last case. There, "{" is column 1, body fills the next
  // body.size() columns and ,"configJson":" takes 15 more, so the backslash sits at body.size() +
  // 17 and the bad escape letter at body.size() + 18, the column the error reports.
  const std::string body = R"("schemaVersion":1,"alg":"Ed25519","publicKey":")" + pinned_ + "\"";
  struct Case {
    std::string envelope;
    std::string text;
  };
  // Each row is a reader failure, and its text shows that the envelope is accepted either as an
  // object or as a five-element array in declared order.
  const Case cases[] = {
      {"", "malformed bootstrap envelope: EOF while parsing a value at line 1 column 0"},
      {"  \n ", "malformed bootstrap envelope: EOF while parsing a value at line 2 column 1"},
      {R"("text")",
       "malformed bootstrap envelope: invalid type: string \"text\", expected struct "
       "BootstrapEnvelope at line 1 column 6"},
      {R"({"schemaVersion":1,"publicKey":"k","configJson":"c","signature":"s"})",
       "malformed bootstrap envelope: missing field `alg` at line 1 column 68"},
      {R"({"schemaVersion":1,"alg":"Ed25519","alg":"Ed25519"})",
       "malformed bootstrap envelope: duplicate field `alg` at line 1 column 40"},
      {R"({"schemaVersion":"1"})",
       "malformed bootstrap envelope: invalid type: string \"1\", expected u64 at line 1 column "
       "20"},
      {R"({"schemaVersion":-1})",
       "malformed bootstrap envelope: invalid value: integer `-1`, expected u64 at line 1 column "
       "19"},
      {R"({"schemaVersion":1,"alg":7})",
       "malformed bootstrap envelope: invalid type: integer `7`, expected a string at line 1 "
       "column 26"},
      {R"([1,"Ed25519"])",
       "malformed bootstrap envelope: invalid length 2, expected struct BootstrapEnvelope with 5 "
       "elements at line 1 column 13"},
      {"[1,\"Ed25519\",\"k\",\"c\",\"s\",6]",
       "malformed bootstrap envelope: trailing characters at line 1 column 26"},
      {"[1,\"Ed25519\",\"k\",\"c\",\"s\",]",
       "malformed bootstrap envelope: trailing comma at line 1 column 26"},
      {good_ + "x", "malformed bootstrap envelope: trailing characters at line 1 column " +
                        std::to_string(good_.size() + 1)},
      {"{" + body + ",\"configJson\":\"\\x\"}",
       "malformed bootstrap envelope: invalid escape at line 1 column " +
           std::to_string(body.size() + 18)},
  };
  // SCOPED_TRACE prints the failing envelope, since several rows share one expectation.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.envelope);
    EXPECT_EQ(verify(c.envelope), c.text);
  }
}

TEST_F(VerifyBootstrap, EnvelopeFormsThatAreAccepted) {
  const std::string sig = signer_.sign_b64url(config_);
  // config_ written as a JSON string literal, so it can be spliced into hand-built envelopes.
  const std::string config_string = json::json_string(config_);
  // Members of other names, of any shape and depth, repeated; and another member order.
  const std::string extra =
      R"({"x":[[[{"y":null}]]],"signature":")" + sig + R"(","x":1,"configJson":)" + config_string +
      R"(,"publicKey":")" + pinned_ +
      R"(","alg":"Ed25519","Alg":"none","schemaVersion":1,"z":{"a":{"b":[1.5e3,-0,true]}}})";
  // Unknown members are skipped even when repeated or deeply nested, and names are case-sensitive,
  // so "Alg":"none" is just another unknown member.
  EXPECT_EQ(verify(extra), "ok");
  // The array form in declared order, with white space around.
  const std::string array =
      "\r\n\t [1, \"Ed25519\", \"" + pinned_ + "\", " + config_string + ", \"" + sig + "\"] \n";
  // The array form accepts CR, LF, tab and spaces around it and between elements.
  EXPECT_EQ(verify(array), "ok");

  // Members skipped however deeply they nest, in the envelope and in the configuration.
  const std::string deep_config =
      "{\"deep\":" + std::string(10'000, '[') + std::string(10'000, ']') + "," + config_.substr(1);
  // substr(1) drops the configuration's opening brace so that a "deep" member of 10,000 nested
  // arrays can lead it; the signature is made over this nested text.
  std::string deep = signed_envelope(signer_, deep_config);
  // The envelope gets its own 20,000-deep member in front of its real members.
  deep = "{\"deep\":" + std::string(20'000, '[') + std::string(20'000, ']') + "," + deep.substr(1);
  // The 40,000 bracket characters plus the envelope must stay under the cap, or the size check
  // would answer before nesting is tested.
  ASSERT_LE(deep.size(), kMaxBootstrapEnvelopeBytes);
  EXPECT_EQ(verify(deep), "ok");
}

// Envelopes that break every step from one point on: each row mends the fault the row before
// reports and keeps the later ones, so a step that ran too early would show in an earlier row.
TEST_F(VerifyBootstrap, StepsRunInOrder) {
  // y = 2, which is not on the curve.
  const std::string not_a_point =
      b64("0200000000000000000000000000000000000000000000000000000000000000");
  // The identity point, which is small order.
  const std::string identity =
      b64("0100000000000000000000000000000000000000000000000000000000000000");
  // Not JSON, so it can only fail if the configuration is ever parsed.
  const std::string unsigned_config = "?";
  std::string downgraded = config_;
  const std::string from = "\"e2eeRequired\":true";
  downgraded.replace(downgraded.find(from), from.size(), "\"e2eeRequired\":false");
  // 64 zero bytes decode correctly, so they fail only at verification.
  const std::string zero_signature = base64url_encode(Bytes(64, 0));
  struct Case {
    std::string envelope;
    std::optional<std::string> pinned;
    std::string text;
  };
  // A pin or signature of "=" fails decoding because of its padding. Each row fixes the fault
  // reported by the row above it: oversize, missing field, schema, alg, empty key, bad pin,
  // mismatched pin, bad point, small order, bad signature encoding, failed verification,
  // unparsable configuration and a downgraded floor.
  const Case cases[] = {
      {std::string(kMaxBootstrapEnvelopeBytes + 1, '{'), "=",
       "bootstrap envelope too large (65537 bytes)"},
      {"{\"schemaVersion\":2,\"alg\":\"none\"}", "=",
       "malformed bootstrap envelope: missing field `publicKey` at line 1 column 32"},
      {envelope_json("", unsigned_config, "=", 2, "none"), "=",
       "unsupported bootstrap schemaVersion: 2"},
      {envelope_json("", unsigned_config, "=", 1, "none"), "=", "unsupported bootstrap alg: none"},
      {envelope_json("", unsigned_config, "="), "=", "invalid publicKey: empty"},
      {envelope_json(not_a_point, unsigned_config, "="), "=",
       "invalid pinned public key: base64url padding '=' not allowed"},
      {envelope_json(not_a_point, unsigned_config, "="), pinned_,
       "bootstrap publicKey does not match pinned key"},
      {envelope_json(not_a_point, unsigned_config, "="), std::nullopt,
       "invalid publicKey: not a valid Ed25519 point"},
      {envelope_json(identity, unsigned_config, "="), std::nullopt,
       "invalid publicKey: weak (small-order) key"},
      {envelope_json(pinned_, unsigned_config, "="), pinned_,
       "invalid signature encoding: base64url padding '=' not allowed"},
      {envelope_json(pinned_, unsigned_config, zero_signature), pinned_,
       "Ed25519 signature verification failed"},
      {envelope_json(pinned_, unsigned_config, signer_.sign_b64url(unsigned_config)), pinned_,
       "malformed configJson: expected value at line 1 column 1"},
      {signed_envelope(signer_, downgraded), pinned_,
       "security floor downgrade rejected: e2eeRequired must be true"},
      {good_, pinned_, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Turns the row's owned optional string into the optional view verify_bootstrap takes.
    const auto pinned = c.pinned ? std::optional<std::string_view>(*c.pinned) : std::nullopt;
    EXPECT_EQ(verify_text(c.envelope, pinned), c.text);
  }
}

TEST_F(VerifyBootstrap, SchemaAndAlgorithm) {
  const std::string sig = signer_.sign_b64url(config_);
  EXPECT_EQ(verify(envelope_json(pinned_, config_, sig, 2)),
            "unsupported bootstrap schemaVersion: 2");
  // Schema 0 with alg "none" reports the schema, which shows the schema is checked first.
  EXPECT_EQ(verify(envelope_json(pinned_, config_, sig, 0, "none")),
            "unsupported bootstrap schemaVersion: 0");
  // Case, surrounding spaces, another algorithm name and the empty string are all refused, and
  // each is echoed in the error.
  for (std::string_view alg : {"ed25519", "Ed25519 ", " Ed25519", "EdDSA", ""}) {
    EXPECT_EQ(verify(envelope_json(pinned_, config_, sig, 1, alg)),
              "unsupported bootstrap alg: " + std::string(alg));
  }
}

TEST_F(VerifyBootstrap, PublicKeyEncoding) {
  const std::string sig = signer_.sign_b64url(config_);
  // White space around the key is trimmed, and the result carries the trimmed text.
  auto spaced =
      verify_bootstrap(as_bytes(envelope_json("  \n" + pinned_ + "\t ", config_, sig)), pinned_);
  ASSERT_TRUE(spaced);
  // The result holds the trimmed key, re-encoded from its bytes.
  EXPECT_EQ(spaced->public_key_b64url, pinned_);

  std::string standard_alphabet = pinned_;
  // '+' belongs to the standard Base64 alphabet, not base64url; it is ASCII 43, the symbol the
  // decoder reports.
  standard_alphabet[5] = '+';
  struct Case {
    std::string key;
    std::string text;
  };
  // 43 characters carry 32 bytes. Appending "A" makes 44 characters, or 33 bytes, and cutting to
  // 40 characters leaves 240 bits, or 30 bytes.
  const Case cases[] = {
      {"", "invalid publicKey: empty"},
      {pinned_ + "=", "invalid publicKey: base64url padding '=' not allowed"},
      {standard_alphabet, "invalid publicKey: bad base64url: Invalid symbol 43, offset 5."},
      {pinned_ + "A", "invalid publicKey: expected 32 bytes, got 33"},
      {pinned_.substr(0, 40), "invalid publicKey: expected 32 bytes, got 30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The second check pins to "!", an undecodable pin, and still gets the key error, because the
    // envelope key is decoded before the pin.
    EXPECT_EQ(verify(envelope_json(c.key, config_, sig)), c.text);
    // An invalid publicKey is reported before an invalid pinned key.
    EXPECT_EQ(verify_text(envelope_json(c.key, config_, sig), "!"), c.text);
  }
}

TEST_F(VerifyBootstrap, PinnedKey) {
  // A freshly generated key pair, so it differs from the fixture.
  const TestSigner other = TestSigner::generate();
  // A pin that differs fails even with a good signature.
  EXPECT_EQ(verify_text(good_, other.public_key_b64url()),
            "bootstrap publicKey does not match pinned key");
  EXPECT_EQ(verify_text(signed_envelope(other, config_), pinned_),
            "bootstrap publicKey does not match pinned key");
  // Without a pin, another signer is accepted (and not marked pinned).
  EXPECT_EQ(verify_text(signed_envelope(other, config_), std::nullopt), "ok");

  // Whitespace is trimmed before decoding, so a whitespace-only pin counts as empty.
  EXPECT_EQ(verify_text(good_, " \n "), "invalid pinned public key: empty");
  EXPECT_EQ(verify_text(good_, ""), "invalid pinned public key: empty");
  EXPECT_EQ(verify_text(good_, pinned_ + "="),
            "invalid pinned public key: base64url padding '=' not allowed");
  // 41 characters is a length no base64url text can have, since 41 mod 4 is 1.
  EXPECT_EQ(verify_text(good_, pinned_.substr(2)),
            "invalid pinned public key: bad base64url: Invalid input length: 41");
  // Whitespace around the pin is trimmed, so this matches.
  EXPECT_EQ(verify_text(good_, "\t" + pinned_ + "\n"), "ok");
}

TEST_F(VerifyBootstrap, KeyMustBeAStrictPointOfLargeOrder) {
  const std::string sig = signer_.sign_b64url(config_);
  struct Case {
    const char* what;
    const char* key_hex;
    const char* detail;
  };
  // Each hex string is the 32-byte little-endian encoding of a point or non-point named in the
  // first column. Small-order points decode but are refused as weak, while a non-canonical y or a
  // sign bit on the identity fails decoding.
  const Case cases[] = {
      {"identity", "0100000000000000000000000000000000000000000000000000000000000000",
       "weak (small-order) key"},
      {"all zero (order 4)", "0000000000000000000000000000000000000000000000000000000000000000",
       "weak (small-order) key"},
      {"order 2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       "weak (small-order) key"},
      {"order 8", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
       "weak (small-order) key"},
      {"order 8, sign bit", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
       "weak (small-order) key"},
      {"identity as y = p + 1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       "not a valid Ed25519 point"},
      {"identity with the sign bit",
       "0100000000000000000000000000000000000000000000000000000000000080",
       "not a valid Ed25519 point"},
      {"y = 2, not on the curve",
       "0200000000000000000000000000000000000000000000000000000000000000",
       "not a valid Ed25519 point"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Raw key bytes from hex, encoded the way the envelope field expects.
    const std::string key = b64(c.key_hex);
    // Pinned to itself, unpinned, and with a broken signature: the key is judged first.
    EXPECT_EQ(verify_text(envelope_json(key, config_, sig), key),
              std::string("invalid publicKey: ") + c.detail);
    // The signature "=" would fail its own decode, so getting the key error shows the key is
    // judged before the signature is read.
    EXPECT_EQ(verify_text(envelope_json(key, config_, "="), std::nullopt),
              std::string("invalid publicKey: ") + c.detail);
    // The pin is compared before the point is looked at.
    EXPECT_EQ(verify_text(envelope_json(key, config_, sig), pinned_),
              "bootstrap publicKey does not match pinned key");
  }
}

TEST_F(VerifyBootstrap, SignatureEncoding) {
  const std::string sig = signer_.sign_b64url(config_);
  // 64 bytes need 86 base64url characters without padding.
  ASSERT_EQ(sig.size(), 86u);
  std::string slash_first = sig;
  slash_first[0] = '/';
  struct Case {
    std::string signature;
    std::string text;
  };
  // 85 characters cannot be decoded because 85 mod 4 is 1. 84 characters hold 63 bytes, and 88
  // hold 66. '/' is ASCII 47 and belongs to the standard alphabet. Whitespace around a good
  // signature is trimmed.
  const Case cases[] = {
      {" ", "invalid signature encoding: empty"},
      {sig + "==", "invalid signature encoding: base64url padding '=' not allowed"},
      {sig.substr(0, 85), "invalid signature encoding: bad base64url: Invalid input length: 85"},
      {sig.substr(0, 84), "invalid signature encoding: expected 64 bytes, got 63"},
      {sig + "AA", "invalid signature encoding: expected 64 bytes, got 66"},
      {slash_first, "invalid signature encoding: bad base64url: Invalid symbol 47, offset 0."},
      {" " + sig + "\n", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signature);
    EXPECT_EQ(verify(with_signature(c.signature)), c.text);
  }
}

TEST_F(VerifyBootstrap, SignatureMustHoldStrictlyOverTheDecodedText) {
  const std::string failed = "Ed25519 signature verification failed";
  // Raw 64-byte signature: R in bytes 0 to 31, S in bytes 32 to 63.
  Bytes sig = signer_.sign(as_bytes(config_));

  Bytes flipped = sig;
  // Byte 40 lies inside S, so the encoding stays valid and only verification can catch the change.
  flipped[40] ^= 0x10;
  EXPECT_EQ(verify(with_signature(base64url_encode(flipped))), failed);
  EXPECT_EQ(verify(with_signature(base64url_encode(Bytes(64, 0)))), failed);

  // S + L: the same equation with S not reduced.
  Bytes s_plus_l = sig;
  const Bytes order = from_hex(kGroupOrderHex);
  unsigned carry = 0;
  // Adds L to S byte by byte, little-endian with carry, producing a scalar that satisfies the same
  // equation but is not reduced below L.
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = s_plus_l[32 + i] + order[i] + carry;
    s_plus_l[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  // A nonzero carry would mean S + L overflowed 32 bytes, and the case would test something else.
  ASSERT_EQ(carry, 0u);
  EXPECT_EQ(verify(with_signature(base64url_encode(s_plus_l))), failed);

  // Signed by another key, presented with ours.
  const TestSigner other = TestSigner::generate();
  // A valid signature, but for another key, so the envelope's key cannot verify it.
  EXPECT_EQ(verify(with_signature(other.sign_b64url(config_))), failed);

  // A configuration holding escapes: the signature covers the decoded value, not the characters
  // between the quotes of configJson.
  const std::string escaped_config = valid_config_json(1, "caf\xc3\xa9 \"quoted\"\n/");
  const std::string envelope_text = envelope_json(pinned_, escaped_config, "SIG");
  // 14 is the length of "configJson":" including its quotes, so start is the first character of
  // the escaped value.
  const std::size_t start = envelope_text.find("\"configJson\":\"") + 14;
  const std::size_t end = envelope_text.find("\",\"signature\"");
  const std::string raw_between_quotes = envelope_text.substr(start, end - start);
  // Ensures the escapes really change the text; otherwise both signatures below would be the same.
  ASSERT_NE(raw_between_quotes, escaped_config);
  // A signature over the escaped characters as they appear between the quotes fails, because
  // verification uses the decoded text.
  EXPECT_EQ(verify(envelope_json(pinned_, escaped_config, signer_.sign_b64url(raw_between_quotes))),
            failed);
  // A signature over the decoded text succeeds.
  EXPECT_EQ(verify(envelope_json(pinned_, escaped_config, signer_.sign_b64url(escaped_config))),
            "ok");

  // A configuration signed, then a different one presented (even only in white space).
  EXPECT_EQ(verify(envelope_json(pinned_, config_ + " ", signer_.sign_b64url(config_))), failed);
}

// R the identity and S = k * a mod L: [S]B - [k]A is the identity, whose encoding is R, so a
// cofactorless check that does not refuse a small-order R accepts it for any message.
Bytes forge_small_order_r(const TestSigner& signer, std::string_view message) {
  // Needs the private seed to derive the secret scalar a, which the forgery multiplies by.
  const Bytes seed = signer.private_seed();
  const Bytes public_key = signer.public_key();
  unsigned char h[64];
  // SHA-512 of the seed; its first 32 bytes, clamped below, form the secret scalar.
  EVP_Digest(seed.data(), seed.size(), h, nullptr, EVP_sha512(), nullptr);
  // Clamping clears the low three bits, clears the top bit and sets bit 254 of the little-endian
  // scalar.
  h[0] &= 248;
  h[31] &= 127;
  h[31] |= 64;

  // R is the 32-byte encoding of the identity point: y = 1, little-endian.
  Bytes r(32, 0);
  r[0] = 1;
  // The challenge hash input is R, then A, then the message, in that order.
  Bytes k_input = r;
  k_input.insert(k_input.end(), public_key.begin(), public_key.end());
  k_input.insert(k_input.end(), message.begin(), message.end());
  unsigned char k_hash[64];
  EVP_Digest(k_input.data(), k_input.size(), k_hash, nullptr, EVP_sha512(), nullptr);

  const Bytes order = from_hex(kGroupOrderHex);
  OpenSslPtr<BN_CTX> ctx(BN_CTX_new());
  OpenSslPtr<BIGNUM> a(BN_lebin2bn(h, 32, nullptr));
  // All 64 hash bytes are read as one little-endian number; the modular multiply below reduces it.
  OpenSslPtr<BIGNUM> k(BN_lebin2bn(k_hash, 64, nullptr));
  OpenSslPtr<BIGNUM> l(BN_lebin2bn(order.data(), 32, nullptr));
  OpenSslPtr<BIGNUM> s(BN_new());
  // S = k * a mod L, so [S]B equals [k]A and the verification equation leaves the identity, which
  // is R.
  BN_mod_mul(s.get(), k.get(), a.get(), l.get(), ctx.get());
  Bytes signature = r;
  signature.resize(64);
  // S goes little-endian, zero-padded to 32 bytes, into the signature's second half.
  BN_bn2lebinpad(s.get(), signature.data() + 32, 32);
  return signature;
}

TEST_F(VerifyBootstrap, SmallOrderRIsRefusedThoughTheEquationHolds) {
  const Bytes forged = forge_small_order_r(signer_, config_);

  // The forgery is real: OpenSSL's own check accepts it.
  OpenSslPtr<EVP_PKEY> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, signer_.public_key().data(), 32));
  OpenSslPtr<EVP_MD_CTX> md(EVP_MD_CTX_new());
  // The key is built from the fixture's raw public key, so OpenSSL checks the same key and message
  // that the envelope carries.
  ASSERT_EQ(EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, key.get()), 1);
  ASSERT_EQ(
      EVP_DigestVerify(md.get(), forged.data(), forged.size(),
                       reinterpret_cast<const unsigned char*>(config_.data()), config_.size()),
      1);

  // The strict verifier must refuse the small-order R even though the equation holds.
  EXPECT_EQ(verify(with_signature(base64url_encode(forged))),
            "Ed25519 signature verification failed");
}

TEST_F(VerifyBootstrap, ConfigurationIsReadOnlyAfterTheSignatureHolds) {
  // Not JSON, but unsigned: the signature fails first.
  EXPECT_EQ(verify(envelope_json(pinned_, "not json", signer_.sign_b64url("other"))),
            "Ed25519 signature verification failed");

  struct Case {
    std::string config;
    std::string text;
  };
  // Each configuration is properly signed, so these errors come only from parsing; the line and
  // column refer to the configuration text itself.
  const Case cases[] = {
      {"?", "malformed configJson: expected value at line 1 column 1"},
      {"", "malformed configJson: EOF while parsing a value at line 1 column 0"},
      {"{\n  \"endpoints\": 5\n}",
       "malformed configJson: invalid type: integer `5`, expected struct Endpoints at line 2 "
       "column 16"},
      {valid_config_json() + "\n\nx",
       "malformed configJson: trailing characters at line 3 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    // signed_envelope signs the exact text, so only the configuration reader can fail.
    EXPECT_EQ(verify(signed_envelope(signer_, c.config)), c.text);
  }
}

TEST_F(VerifyBootstrap, ConfigurationRulesComeLast) {
  std::string downgraded = config_;
  const std::string from = "\"relayOnlyCalls\":true";
  // A properly signed downgrade is still refused, by the rules that run after the signature.
  downgraded.replace(downgraded.find(from), from.size(), "\"relayOnlyCalls\":false");
  EXPECT_EQ(verify(signed_envelope(signer_, downgraded)),
            "security floor downgrade rejected: relayOnlyCalls must be true");

  std::string outside = config_;
  // Built from kBaseDomain so the replacement works under either service profile.
  const std::string chat = "\"https://chat." + std::string(kBaseDomain) + "\"";
  outside.replace(outside.find(chat), chat.size(), "\"https://chat.example.org\"");
  auto result = verify_bootstrap(as_bytes(signed_envelope(signer_, outside)), pinned_);
  ASSERT_FALSE(result);
  // The kind is checked as well as the text, so a change of category would show even with the same
  // wording.
  EXPECT_EQ(result.error().kind, BootstrapErrorKind::EndpointRejected);
  EXPECT_EQ(bootstrap_error_text(result.error()),
            "endpoint chatOrigin rejected: host chat.example.org is outside " +
                std::string(kBaseDomain) + " / *." + std::string(kBaseDomain));

  std::string limits = config_;
  const std::string ttl = "\"boxTtlHours\":168";
  // The valid configuration carries 168; 8785 is refused as out of range, and the value is echoed
  // in the error.
  limits.replace(limits.find(ttl), ttl.size(), "\"boxTtlHours\":8785");
  EXPECT_EQ(verify(signed_envelope(signer_, limits)),
            "invalid config value: limits.boxTtlHours out of range: 8785");
}

}  // namespace
}  // namespace korvo
