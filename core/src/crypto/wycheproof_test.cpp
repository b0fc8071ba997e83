// The public Wycheproof vectors for AES-256-GCM and HKDF-SHA256, run through the program's own
// functions. The vector files are plain, regular JSON; a small reader here keeps this test
// independent of the program's JSON module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/aead.h"
#include "crypto/hkdf.h"

namespace korvo {
namespace {

// Just enough JSON for the vector files: objects, arrays, strings, numbers, literals.
struct Json {
  std::string text;  // strings, and numbers as written
  std::vector<Json> items;
  std::map<std::string, Json> members;

  const Json& operator[](const std::string& key) const {
    static const Json kMissing;
    auto it = members.find(key);
    return it == members.end() ? kMissing : it->second;
  }
  long long number() const { return std::stoll(text); }
};

class JsonReader {
 public:
  explicit JsonReader(std::string input) : in_(std::move(input)) {}

  Json read() {
    skip();
    Json value;
    const char c = in_.at(pos_);
    if (c == '{') {
      ++pos_;
      for (skip(); in_.at(pos_) != '}'; skip()) {
        std::string key = read().text;
        expect(':');
        value.members[key] = read();
        skip();
        if (in_.at(pos_) == ',') ++pos_;
      }
      ++pos_;
    } else if (c == '[') {
      ++pos_;
      for (skip(); in_.at(pos_) != ']'; skip()) {
        value.items.push_back(read());
        skip();
        if (in_.at(pos_) == ',') ++pos_;
      }
      ++pos_;
    } else if (c == '"') {
      for (++pos_; in_.at(pos_) != '"'; ++pos_) {
        if (in_[pos_] == '\\') ++pos_;  // escapes occur only in comments; keep the escaped byte
        value.text.push_back(in_.at(pos_));
      }
      ++pos_;
    } else {
      while (pos_ < in_.size() && std::string_view(",]} \t\r\n").find(in_[pos_]) == npos) {
        value.text.push_back(in_[pos_++]);
      }
    }
    return value;
  }

 private:
  static constexpr auto npos = std::string_view::npos;
  void skip() {
    while (pos_ < in_.size() && std::string_view(" \t\r\n").find(in_[pos_]) != npos) ++pos_;
  }
  void expect(char c) {
    skip();
    if (in_.at(pos_++) != c) throw std::runtime_error("bad vector file");
  }

  std::string in_;
  std::size_t pos_ = 0;
};

std::filesystem::path vectors_dir() {
  if (const char* dir = std::getenv("KORVO_VECTORS_DIR")) return dir;
  if (const char* src = std::getenv("KORVO_SOURCE_DIR")) {
    return std::filesystem::path(src) / ".." / "shared" / "vectors";
  }
  return {};
}

std::unique_ptr<Json> load(const std::string& name) {
  const auto path = vectors_dir() / "wycheproof" / name;
  std::ifstream file(path);
  if (!file) return nullptr;
  std::stringstream content;
  content << file.rdbuf();
  return std::make_unique<Json>(JsonReader(content.str()).read());
}

Bytes hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST(Wycheproof, AesGcm256With96BitNonce) {
  const auto vectors = load("aes_gcm_test.json");
  ASSERT_TRUE(vectors) << "set KORVO_VECTORS_DIR to the shared vectors folder";
  int valid = 0, invalid = 0;
  for (const Json& group : (*vectors)["testGroups"].items) {
    if (group["keySize"].number() != 256 || group["ivSize"].number() != 96) continue;
    ASSERT_EQ(group["tagSize"].number(), 128);
    for (const Json& t : group["tests"].items) {
      SCOPED_TRACE("tcId " + t["tcId"].text);
      const Bytes key = hex(t["key"].text), iv = hex(t["iv"].text), aad = hex(t["aad"].text);
      const Bytes msg = hex(t["msg"].text);
      Bytes sealed = hex(t["ct"].text);
      const Bytes tag = hex(t["tag"].text);
      sealed.insert(sealed.end(), tag.begin(), tag.end());
      const AeadKey k(key.data(), kAeadKeySize);
      const NonceView n(iv.data(), kAeadNonceSize);

      auto opened = aead_open(k, n, aad, sealed);
      if (t["result"].text == "valid") {
        ++valid;
        auto fresh = aead_seal(k, n, aad, msg);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(*fresh, sealed);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, msg);
      } else {
        ++invalid;
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), AeadError::kOpenFailed);
      }
    }
  }
  EXPECT_GT(valid, 0);
  EXPECT_GT(invalid, 0);
}

TEST(Wycheproof, HkdfSha256) {
  const auto vectors = load("hkdf_sha256_test.json");
  ASSERT_TRUE(vectors) << "set KORVO_VECTORS_DIR to the shared vectors folder";
  int valid = 0, invalid = 0;
  for (const Json& group : (*vectors)["testGroups"].items) {
    for (const Json& t : group["tests"].items) {
      SCOPED_TRACE("tcId " + t["tcId"].text);
      const auto okm = hkdf_sha256(hex(t["ikm"].text), hex(t["salt"].text), hex(t["info"].text),
                                   static_cast<std::size_t>(t["size"].number()));
      if (t["result"].text == "valid") {
        ++valid;
        ASSERT_TRUE(okm);
        EXPECT_EQ(*okm, hex(t["okm"].text));
      } else {
        ++invalid;
        EXPECT_FALSE(okm);
      }
    }
  }
  EXPECT_GT(valid, 0);
  EXPECT_GT(invalid, 0);
}

}  // namespace
}  // namespace korvo
