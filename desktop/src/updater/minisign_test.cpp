// minisign verification against keys and signatures made by Debian's minisign program.
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "testing/scratch_dir.h"
#include "updater/updater_test_support.h"

namespace korvo::updater {
namespace {

using testing::MinisignKeys;

// The suite creates two key sets once: "release" signs and verifies the packages under test, and
// "other" supplies a signature made with a key different from the one given.
class Minisign : public ::testing::Test {
 protected:
  // The keys are made once for the whole suite and held through static pointers, because gtest
  // calls this before the first test and the fixture objects themselves are rebuilt for each test.
  static void SetUpTestSuite() {
    dir_ = new korvo::testing::ScratchDir("korvo-minisign-test");
    keys_ = new MinisignKeys(MinisignKeys::generate(dir_->path(), "release"));
    other_ = new MinisignKeys(MinisignKeys::generate(dir_->path(), "other"));
  }
  // Objects are deleted in reverse order of creation, so both key sets go before the scratch
  // folder that holds their files.
  static void TearDownTestSuite() {
    delete other_;
    delete keys_;
    delete dir_;
  }

  // Decodes both texts and verifies `package` as the install step does.
  static Result<void, MinisignError> verify(std::string_view public_key, std::string_view signature,
                                            std::string_view package) {
    // A decode failure returns early with its own error, so a malformed key or signature is
    // reported before verification is reached.
    KORVO_ASSIGN_OR_RETURN(const MinisignPublicKey key, decode_minisign_public_key(public_key));
    KORVO_ASSIGN_OR_RETURN(const MinisignSignature sig, decode_minisign_signature(signature));
    // The prehashed check is given the BLAKE2b-512 digest of the package, not the package bytes.
    return verify_minisign_prehashed(key, sig, blake2b512(as_bytes(package)));
  }

  static std::string text_of(const Result<void, MinisignError>& result) {
    // Success maps to "ok" and failure to its message, so one string comparison shows which
    // refusal happened.
    return result ? "ok" : std::string(minisign_error_text(result.error()));
  }

  // The Base64 text of `file` with its lines changed by `edit`.
  static std::string edited(std::string_view base64_file,
                            const std::function<void(std::vector<std::string>&)>& edit) {
    // The decoded text is split at each newline and every line is written back with "\n". For
    // example, "a\nb\n" gives {"a", "b"}, and any text after the last newline is not kept.
    const std::string file(as_text(base64_decode(base64_file).value()));
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(file.substr(start, end - start));
    }
    edit(lines);
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return base64_encode(as_bytes(out));
  }

  static inline korvo::testing::ScratchDir* dir_ = nullptr;
  static inline MinisignKeys* keys_ = nullptr;
  static inline MinisignKeys* other_ = nullptr;
};

// The packages are an empty one, one that starts with a zip mark, and one of 300000 bytes. Each is
// signed with the release key and verified with its public key.
TEST_F(Minisign, VerifiesWhatTheToolSigned) {
  for (const std::string& package :
       {std::string(), std::string("PK\x03\x04 package"), std::string(300000, '\x7f')}) {
    EXPECT_EQ(text_of(verify(keys_->public_key_base64(), keys_->sign(package), package)), "ok");
  }
}

TEST_F(Minisign, RefusesEveryWayASignatureCanFail) {
  const std::string package = "the package";
  const std::string signature = keys_->sign(package);
  const std::string& key = keys_->public_key_base64();
  // Flips one bit of the Base64 text's decoded line `line`, at byte `at`.
  const auto flip = [](std::string_view file, std::size_t line, std::size_t at) {
    return edited(file, [&](std::vector<std::string>& lines) {
      Bytes bytes = base64_decode(lines[line]).value();
      // XOR with 0x01 changes only the lowest bit of that byte, so the decoded line keeps its
      // length and only its content differs.
      bytes[at] ^= 0x01;
      lines[line] = base64_encode(bytes);
    });
  };
  // Each case changes one thing about a good key, signature or package and expects the exact
  // message.
  const struct {
    const char* what;
    std::string key;
    std::string signature;
    std::string package;
    const char* text;
  } kCases[] = {
      {"another key", key, other_->sign(package), package,
       "The signature was created with a different key than the one provided"},
      {"a legacy signature", key, keys_->sign(package, true), package,
       "StreamVerifier only supports non-legacy mode signatures"},
      {"a tampered package", key, signature, package + "!", "The signature verification failed"},
      {"a tampered signature", key, flip(signature, 1, 20), package,
       "The signature verification failed"},
      {"a tampered trusted comment", key,
       edited(signature, [](auto& lines) { lines[2] += " (edited)"; }), package,
       "The signature verification failed"},
      {"a tampered global signature", key, flip(signature, 3, 0), package,
       "The signature verification failed"},
      {"an unknown signature algorithm", key,
       edited(signature,
              [](auto& lines) {
                // Byte 0 of the decoded signature line begins its algorithm mark, so writing 'X'
                // there gives a mark that the decoder does not know.
                Bytes bytes = base64_decode(lines[1]).value();
                bytes[0] = 'X';
                lines[1] = base64_encode(bytes);
              }),
       package, "This signature algorithm is not supported by this implementation"},
      {"a key of another algorithm", flip(key, 1, 1), signature, package,
       "Unexpected signature algorithm"},
      {"a key that is not Base64", "not base64!", signature, package,
       "Invalid encoding in minisign data"},
      {"a key file of one line", base64_encode(as_bytes("untrusted comment: x\n")), signature,
       package, "Invalid encoding in minisign data"},
      {"a short key", edited(key, [](auto& lines) { lines[1].resize(40); }), signature, package,
       "Invalid encoding in minisign data"},
      {"a signature that is not Base64", key, "%%%", package, "Invalid encoding in minisign data"},
      {"a signature without its trusted comment", key,
       edited(signature, [](auto& lines) { lines.resize(2); }), package,
       "Invalid encoding in minisign data"},
      {"a signature whose comment lines are swapped", key,
       edited(signature, [](auto& lines) { std::swap(lines[0], lines[2]); }), package,
       "Invalid encoding in minisign data"},
  };
  for (const auto& c : kCases) {
    // `c.what` names the case that failed.
    EXPECT_EQ(text_of(verify(c.key, c.signature, c.package)), c.text) << c.what;
  }
}

TEST_F(Minisign, CarriageReturnsAndTheTrustedCommentAreReadAsWritten) {
  const std::string package = "crlf";
  // A carriage return is added before every newline, as a file saved with CRLF line endings would
  // have.
  const std::string signature = edited(keys_->sign(package), [](auto& lines) {
    for (auto& line : lines) line += "\r";
  });
  EXPECT_EQ(text_of(verify(keys_->public_key_base64(), signature, package)), "ok");
  const MinisignSignature decoded = decode_minisign_signature(signature).value();
  EXPECT_TRUE(decoded.prehashed);
  EXPECT_TRUE(decoded.trusted_comment.starts_with("timestamp:")) << decoded.trusted_comment;
  // The trusted comment ends in "\thashed" and not in "\r", which shows the carriage return was
  // not kept as part of the comment.
  EXPECT_TRUE(decoded.trusted_comment.ends_with("\thashed")) << decoded.trusted_comment;
}

}  // namespace
}  // namespace korvo::updater
