/*
 * Tests the strict Ed25519 verifier against RFC 8032 vectors, hand-built edge cases and the
 * Wycheproof and CCTV vector files. It also checks the verifier's notion of small order with an
 * independent big-number model of the curve. CurveModel decodes points and multiplies them by 8
 * through three doublings, so a point whose order divides 8 lands on the identity; the tests
 * compare that with ed25519_is_small_order and ed25519_point_decodes. The vector counts are
 * checked so that a truncated or altered file fails.
 */
#include "crypto/ed25519_strict.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/openssl_ptr.h"
#include "crypto/test_vectors.h"
#include "json/json_value.h"

namespace korvo {
namespace {

using json::JsonValue;
using test_vectors::from_hex;
using test_vectors::list;
using test_vectors::read_vector_file;
using test_vectors::text;

// ---------------------------------------------------------------------------------------------
// An independent model of the curve with OpenSSL's big numbers: point recovery with the square
// root of RFC 8032 and the Edwards addition law. Slow and only for checking the fixed table.

using Bn = OpenSslPtr<BIGNUM>;

// Works mod p = 2^255 - 19 on -x^2 + y^2 = 1 + d x^2 y^2, the form both the decode formula and the
// addition law assume. Every operation shares one BN_CTX, so an instance stays on one thread.
class CurveModel {
 public:
  // Affine coordinates, each below p after decode or add.
  struct Point {
    Bn x, y;
  };

  // p is built as 1 shifted left by 255, minus 19; d is 121665 times the inverse of 121666,
  // negated as p minus that product.
  CurveModel() {
    BN_set_word(p_.get(), 1);
    BN_lshift(p_.get(), p_.get(), 255);
    BN_sub_word(p_.get(), 19);
    // d = -121665 / 121666
    Bn a = word(121666);
    BN_mod_inverse(d_.get(), a.get(), p_.get(), ctx_.get());
    Bn b = word(121665);
    BN_mod_mul(d_.get(), d_.get(), b.get(), p_.get(), ctx_.get());
    BN_mod_sub(d_.get(), p_.get(), d_.get(), p_.get(), ctx_.get());
  }

  // Follows RFC 8032 decoding: clear the sign bit (the top bit of byte 31), read y and refuse y >=
  // p, then solve x^2 = u / v with u = y^2 - 1 and v = d y^2 + 1. Byte 31 is read without a length
  // check, so enc must hold at least 32 bytes.
  std::optional<Point> decode(ByteView enc) {
    // The copy lets the sign bit be cleared without touching the caller's bytes.
    Bytes y_bytes(enc.begin(), enc.end());
    const bool sign = (y_bytes[31] & 0x80) != 0;
    y_bytes[31] &= 0x7f;
    Point pt{fresh(), fresh()};
    // Little-endian, as RFC 8032 stores y.
    BN_lebin2bn(y_bytes.data(), 32, pt.y.get());
    if (BN_cmp(pt.y.get(), p_.get()) >= 0) return std::nullopt;
    Bn y2 = fresh(), u = fresh(), v = fresh();
    BN_mod_sqr(y2.get(), pt.y.get(), p_.get(), ctx_.get());
    BN_mod_sub(u.get(), y2.get(), BN_value_one(), p_.get(), ctx_.get());
    BN_mod_mul(v.get(), d_.get(), y2.get(), p_.get(), ctx_.get());
    BN_mod_add(v.get(), v.get(), BN_value_one(), p_.get(), ctx_.get());
    // x^2 = u / v; p = 5 mod 8, so a candidate root is (u/v)^((p+3)/8), fixed up by sqrt(-1).
    Bn x2 = fresh(), e = fresh(), x = fresh();
    BN_mod_inverse(x2.get(), v.get(), p_.get(), ctx_.get());
    BN_mod_mul(x2.get(), x2.get(), u.get(), p_.get(), ctx_.get());
    BN_copy(e.get(), p_.get());
    BN_add_word(e.get(), 3);
    BN_rshift(e.get(), e.get(), 3);
    BN_mod_exp(x.get(), x2.get(), e.get(), p_.get(), ctx_.get());
    Bn check = fresh();
    BN_mod_sqr(check.get(), x.get(), p_.get(), ctx_.get());
    // A candidate squares either to x2 or to -x2. In the second case x times sqrt(-1) squares to
    // x2; if that also fails, x2 has no root and y is not on the curve.
    if (BN_cmp(check.get(), x2.get()) != 0) {
      Bn i = sqrt_minus_one();
      BN_mod_mul(x.get(), x.get(), i.get(), p_.get(), ctx_.get());
      BN_mod_sqr(check.get(), x.get(), p_.get(), ctx_.get());
      if (BN_cmp(check.get(), x2.get()) != 0) return std::nullopt;
    }
    // x = 0 has a single root, so a set sign bit would ask for p - 0 = p, which is not reduced;
    // such encodings are refused.
    if (BN_is_zero(x.get()) && sign) return std::nullopt;
    // The sign bit gives the parity of x: when the root found has the other parity, p - x is the
    // other root. For example, an even x with the bit set becomes the odd p - x.
    if (BN_is_odd(x.get()) != sign) BN_sub(x.get(), p_.get(), x.get());
    pt.x = std::move(x);
    return pt;
  }

  // Edwards addition with a = -1 and t = d x1 x2 y1 y2. It also doubles, which times8 relies on by
  // passing the same point twice.
  Point add(const Point& a, const Point& b) {
    Bn t = fresh(), num = fresh(), den = fresh(), tmp = fresh();
    Point r{fresh(), fresh()};
    mul(t, a.x, b.x);
    mul(t, t, a.y);
    mul(t, t, b.y);
    BN_mod_mul(t.get(), t.get(), d_.get(), p_.get(), ctx_.get());
    // x3 = (x1 y2 + x2 y1) / (1 + t)
    mul(num, a.x, b.y);
    mul(tmp, b.x, a.y);
    BN_mod_add(num.get(), num.get(), tmp.get(), p_.get(), ctx_.get());
    BN_mod_add(den.get(), BN_value_one(), t.get(), p_.get(), ctx_.get());
    BN_mod_inverse(den.get(), den.get(), p_.get(), ctx_.get());
    mul(r.x, num, den);
    // y3 = (y1 y2 + x1 x2) / (1 - t)
    mul(num, a.y, b.y);
    mul(tmp, a.x, b.x);
    BN_mod_add(num.get(), num.get(), tmp.get(), p_.get(), ctx_.get());
    BN_mod_sub(den.get(), BN_value_one(), t.get(), p_.get(), ctx_.get());
    BN_mod_inverse(den.get(), den.get(), p_.get(), ctx_.get());
    mul(r.y, num, den);
    return r;
  }

  // Three doublings give [8]P, so the result is the identity exactly when the order of P divides
  // 8.
  Point times8(const Point& pt) {
    Point r = add(pt, pt);
    r = add(r, r);
    return add(r, r);
  }

  // (0, 1) is the neutral element of the addition law above.
  static bool is_identity(const Point& pt) {
    return BN_is_zero(pt.x.get()) && BN_is_one(pt.y.get());
  }

 private:
  static Bn fresh() { return Bn(BN_new()); }
  static Bn word(unsigned long w) {
    Bn n = fresh();
    BN_set_word(n.get(), w);
    return n;
  }
  void mul(Bn& out, const Bn& a, const Bn& b) {
    BN_mod_mul(out.get(), a.get(), b.get(), p_.get(), ctx_.get());
  }
  // Because p = 5 mod 8, 2 is not a square, so 2^((p-1)/2) = -1 and 2^((p-1)/4) squares to -1.
  Bn sqrt_minus_one() {
    // 2^((p-1)/4)
    Bn e = fresh(), r = fresh();
    BN_copy(e.get(), p_.get());
    BN_sub_word(e.get(), 1);
    BN_rshift(e.get(), e.get(), 2);
    Bn two = word(2);
    BN_mod_exp(r.get(), two.get(), e.get(), p_.get(), ctx_.get());
    return r;
  }

  OpenSslPtr<BN_CTX> ctx_{BN_CTX_new()};
  Bn p_ = fresh();
  Bn d_ = fresh();
};

// Every entry must decode in the model, reach the identity under times8 and be reported as small
// order by the code under test; the test below also requires all eight to be distinct.
const char* const kSmallOrderEncodings[] = {
    "0100000000000000000000000000000000000000000000000000000000000000",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
};

// ---------------------------------------------------------------------------------------------

struct Rfc8032Case {
  // Serves only as the trace label; the other three fields are hex text given to from_hex.
  const char* name;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1.
const Rfc8032Case kRfc8032Cases[] = {
    {"TEST 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "46b"
     "d25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d8c"
     "387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "659"
     "4a7c15e9716ed28dc027beceea1ec40a"},
    {"TEST 1024", "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e",
     "08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50f8f54e9f7"
     "7b1"
     "e355f6c50544e23fb1433ddf73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1b270b203"
     "29d"
     "658675fc6ea534e0810a4432826bf58c941efb65d57a338bbd2e26640f89ffbc1a858efcb8550ee3a5e1998bd177e"
     "93a"
     "7363c344fe6b199ee5d02e82d522c4feba15452f80288a821a579116ec6dad2b3b310da903401aa62100ab5d1a365"
     "53e"
     "06203b33890cc9b832f79ef80560ccb9a39ce767967ed628c6ad573cb116dbefefd75499da96bd68a8a97b928a8bb"
     "c10"
     "3b6621fcde2beca1231d206be6cd9ec7aff6f6c94fcd7204ed3455c68c83f4a41da4af2b74ef5c53f1d8ac70bdcb7"
     "ed1"
     "85ce81bd84359d44254d95629e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2d17ba70eb6248e594e1a2297acbbb"
     "39d"
     "502f1a8c6eb6f1ce22b3de1a1f40cc24554119a831a9aad6079cad88425de6bde1a9187ebb6092cf67bf2b13fd65f"
     "270"
     "88d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc2732e69485bbc9c90bfbd62481d90"
     "89b"
     "eccf80cfe2df16a2cf65bd92dd597b0707e0917af48bbb75fed413d238f5555a7a569d80c3414a8d0859dc65a4612"
     "8ba"
     "b27af87a71314f318c782b23ebfe808b82b0ce26401d2e22f04d83d1255dc51addd3b75a2b1ae0784504df543af89"
     "69b"
     "e3ea7082ff7fc9888c144da2af58429ec96031dbcad3dad9af0dcbaaaf268cb8fcffead94f3c7ca495e056a9b47ac"
     "db7"
     "51fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e22904cc8c42f58c30c04aafdb038dda0847dd9"
     "88d"
     "cda6f3bfd15c4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f6724517b65e614ad6808d6f6ee3"
     "4df"
     "f7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08d78ff4ef5d63653a65040cf9bfd4a"
     "ca7"
     "984a74d37145986780fc0b16ac451649de6188a7dbdf191f64b5fc5e2ab47b57f7f7276cd419c17a3ca8e1b939ae4"
     "9e4"
     "88acba6b965610b5480109c8b17b80e1b7b750dfc7598d5d5011fd2dcc5600a32ef5b52a1ecc820e308aa342721aa"
     "c09"
     "43bf6686b64b2579376504ccc493d97e6aed3fb0f9cd71a43dd497f01f17c0e2cb3797aa2a2f256656168e6c496af"
     "c5f"
     "b93246f6b1116398a346f1a641f3b041e989f7914f90cc2c7fff357876e506b50d334ba77c225bc307ba537152f3f"
     "161"
     "0e4eafe595f6d9d90d11faa933a15ef1369546868a7f3a45a96768d40fd9d03412c091c6315cf4fde7cb686069373"
     "80d"
     "b2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64dfac86aba41c0618983f8741c5ef68d3a101e8a3b"
     "8ca"
     "c60c905c15fc910840b94c00a0b9d0",
     "0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350aa5371b1508f9f4528ecea23c436d"
     "94b"
     "5e8fcd4f681e30a6ac00a9704a188a03"},
    {"TEST SHA(abc)", "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fee"
     "bbd"
     "454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e"
     "030"
     "3dca179c138ac17ad9bef1177331a704"},
};

// Each RFC vector must verify. It must then fail with one extra message byte, with the low bit
// flipped in the first or last byte of R (0, 31) or of S (32, 63), or with a bit flipped in the
// key.
TEST(Ed25519Strict, Rfc8032VectorsVerifyAndAnyChangedBitFails) {
  for (const auto& c : kRfc8032Cases) {
    SCOPED_TRACE(c.name);
    const Bytes key = from_hex(c.public_key);
    const Bytes message = from_hex(c.message);
    const Bytes signature = from_hex(c.signature);
    // Guards the indexing below, which reaches byte 63.
    ASSERT_EQ(signature.size(), 64u);
    EXPECT_TRUE(ed25519_verify_strict(key, message, signature));

    Bytes other_message = message;
    other_message.push_back(0);
    EXPECT_FALSE(ed25519_verify_strict(key, other_message, signature));
    for (std::size_t byte : {0u, 31u, 32u, 63u}) {
      Bytes bad = signature;
      bad[byte] ^= 0x01;
      EXPECT_FALSE(ed25519_verify_strict(key, message, bad)) << "signature byte " << byte;
    }
    Bytes bad_key = key;
    bad_key[0] ^= 0x01;
    EXPECT_FALSE(ed25519_verify_strict(bad_key, message, signature));
  }
}

TEST(Ed25519Strict, WrongLengthsAreRefused) {
  // TEST 2's valid vector is used so that only the lengths differ: a 31-byte key and signatures of
  // 63 and 65 bytes.
  const auto& c = kRfc8032Cases[1];
  const Bytes key = from_hex(c.public_key);
  const Bytes message = from_hex(c.message);
  const Bytes signature = from_hex(c.signature);
  EXPECT_FALSE(ed25519_verify_strict(ByteView(key).first(31), message, signature));
  EXPECT_FALSE(ed25519_verify_strict(key, message, ByteView(signature).first(63)));
  Bytes longer = signature;
  longer.push_back(0);
  EXPECT_FALSE(ed25519_verify_strict(key, message, longer));
  EXPECT_FALSE(ed25519_point_decodes(ByteView(key).first(31)));
  // A 33-byte input must be refused by its length alone.
  EXPECT_FALSE(ed25519_is_small_order(Bytes(33, 0)));
}

// The model and the code under test check each other: the model shows each entry reaches the
// identity under times8, and the code must agree that each entry decodes and is of small order.
TEST(Ed25519Strict, SmallOrderTableHoldsExactlyTheEightTorsionPoints) {
  CurveModel curve;
  std::vector<Bytes> seen;
  for (const char* hex : kSmallOrderEncodings) {
    SCOPED_TRACE(hex);
    const Bytes enc = from_hex(hex);
    auto point = curve.decode(enc);
    ASSERT_TRUE(point.has_value());
    EXPECT_TRUE(CurveModel::is_identity(curve.times8(*point)));
    EXPECT_TRUE(ed25519_point_decodes(enc));
    EXPECT_TRUE(ed25519_is_small_order(enc));
    // Compares each entry with all earlier ones, so the eight entries give 28 comparisons.
    for (const Bytes& other : seen) EXPECT_NE(enc, other);
    seen.push_back(enc);
  }
  // Eight distinct points of order dividing 8 make up the whole 8-torsion subgroup, and each has
  // one canonical encoding, so no other encoding that decodes can be of small order.
  EXPECT_EQ(seen.size(), 8u);

  // Points of large order are not in the table: the RFC keys and the base point.
  const char* const large[] = {kRfc8032Cases[0].public_key, kRfc8032Cases[1].public_key,
                               "5866666666666666666666666666666666666666666666666666666666666666"};
  for (const char* hex : large) {
    const Bytes enc = from_hex(hex);
    auto point = curve.decode(enc);
    ASSERT_TRUE(point.has_value());
    // Because times8 does not reach the identity, these points lie outside the 8-torsion and must
    // not be flagged.
    EXPECT_FALSE(CurveModel::is_identity(curve.times8(*point)));
    EXPECT_TRUE(ed25519_point_decodes(enc));
    EXPECT_FALSE(ed25519_is_small_order(enc));
  }
}

TEST(Ed25519Strict, PointDecodingFollowsTheStrictRules) {
  struct Case {
    const char* what;
    const char* hex;
    bool decodes;
  };
  // The y = 3 pair differs only in the sign bit, so both roots of x are accepted, while the y = p
  // - 1 pair shows that x = 0 is accepted only with a clear sign bit.
  const Case cases[] = {
      {"y = p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
      {"y = p + 1 (identity, unreduced)",
       "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
      {"y = 2^255 - 1", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
      {"y = p with the sign bit",
       "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false},
      {"y = p - 1, x = 0", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       true},
      {"y = p - 1, x = 0, sign bit set",
       "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false},
      {"identity with the sign bit set",
       "0100000000000000000000000000000000000000000000000000000000000080", false},
      {"y = 2 is not on the curve",
       "0200000000000000000000000000000000000000000000000000000000000000", false},
      {"y = 3 is on the curve", "0300000000000000000000000000000000000000000000000000000000000000",
       true},
      {"y = 3, other x", "0300000000000000000000000000000000000000000000000000000000000080", true},
  };
  CurveModel curve;
  // Each encoding goes through both the code under test and CurveModel, so the two decoders must
  // agree with each label and therefore with each other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes enc = from_hex(c.hex);
    EXPECT_EQ(ed25519_point_decodes(enc), c.decodes);
    EXPECT_EQ(curve.decode(enc).has_value(), c.decodes);
  }
}

TEST(Ed25519Strict, RefusesWhatOpenSslAloneWouldAccept) {
  const Bytes identity = from_hex(kSmallOrderEncodings[0]);
  // With A and R the identity and S = 0, [S]B - [k]A = R holds for every message.
  Bytes forged = identity;
  // Appends 32 zero bytes as S after the 32-byte R.
  forged.resize(64, 0);
  EXPECT_FALSE(ed25519_verify_strict(identity, as_bytes("any message"), forged));

  // S + L in place of S: the same equation, S not reduced.
  const auto& c = kRfc8032Cases[0];
  Bytes sig = from_hex(c.signature);
  // L as little-endian bytes, the same way S is stored.
  const Bytes order = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  // Adds L into the 32 bytes of S little-endian, byte by byte with carry.
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned sum = sig[32 + i] + order[i] + carry;
    sig[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  // With no carry out of the top byte, S + L still fits in 32 bytes, so the case tests reduction
  // and not length.
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(ed25519_verify_strict(from_hex(c.public_key), from_hex(c.message), sig));
  // S = L exactly.
  Bytes s_is_l = from_hex(c.signature);
  // S = L lies exactly on the bound, so the check must be strict (S < L).
  std::copy(order.begin(), order.end(), s_is_l.begin() + 32);
  EXPECT_FALSE(ed25519_verify_strict(from_hex(c.public_key), from_hex(c.message), s_is_l));
}

// Every Wycheproof test must be marked valid or invalid, which the assert enforces, and the
// verifier's verdict must match that mark.
TEST(Ed25519Strict, WycheproofVectors) {
  const JsonValue file = read_vector_file("wycheproof/ed25519_test.json");
  int valid = 0, invalid = 0;
  for (const JsonValue& group : list(file, "testGroups")) {
    // The key is shared by all tests of a group and read from publicKey.pk.
    const Bytes key = from_hex(text(*group.find("publicKey"), "pk"));
    for (const JsonValue& test : list(group, "tests")) {
      SCOPED_TRACE("tcId " + test.find("tcId")->as_number().source() + " " + text(test, "comment"));
      const Bytes message = from_hex(text(test, "msg"));
      const Bytes signature = from_hex(text(test, "sig"));
      const bool expected = text(test, "result") == "valid";
      ASSERT_TRUE(expected || text(test, "result") == "invalid");
      EXPECT_EQ(ed25519_verify_strict(key, message, signature), expected);
      (expected ? valid : invalid)++;
    }
  }
  // The total must equal the file's numberOfTests, so dropped tests show up, and both kinds of
  // test must occur.
  EXPECT_EQ(valid + invalid, static_cast<int>(*file.find("numberOfTests")->as_number().as_u64()));
  EXPECT_GT(valid, 0);
  EXPECT_GT(invalid, 0);
}

// Each CCTV vector must be accepted unless it carries one of the flags the strict rules refuse.
TEST(Ed25519Strict, CctvEdgeCaseVectors) {
  const JsonValue file = read_vector_file("cctv-ed25519/ed25519vectors.json");
  // A fixed count of 914 catches a truncated or different file.
  ASSERT_EQ(file.as_array().size(), 914u);
  int accepted = 0;
  for (const JsonValue& v : file.as_array()) {
    SCOPED_TRACE("number " + v.find("number")->as_number().source());
    bool must_refuse = false;
    // One vector has no flags at all ("flags": null).
    const JsonValue* flags = v.find("flags");
    // An empty array to loop over when flags is null.
    const JsonValue::Array none;
    for (const JsonValue& flag : flags->is_null() ? none : flags->as_array()) {
      // The four flags the strict rules refuse, and a low-order residue, which only a verifier
      // that multiplies by the cofactor accepts.
      const std::string& f = flag.as_string();
      must_refuse |= f == "low_order_A" || f == "non_canonical_A" || f == "low_order_R" ||
                     f == "non_canonical_R" || f == "low_order_residue";
    }
    // The key and signature are hex, but the message is used as the raw bytes of its text.
    const Bytes key = from_hex(text(v, "key"));
    const Bytes signature = from_hex(text(v, "sig"));
    const bool ok = ed25519_verify_strict(key, as_bytes(text(v, "msg")), signature);
    EXPECT_EQ(ok, !must_refuse);
    // The bool adds 0 or 1.
    accepted += ok;
  }
  // Mixed-order keys and R values (a low-order component only) still verify.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace korvo
