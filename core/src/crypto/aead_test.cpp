/*
 * Tests the AES-GCM wrappers with a fixed key, a fixed nonce and four bytes of associated data. It
 * covers a round trip, the empty plaintext, and rejection of each kind of change with a zeroed
 * output. It also covers sealing and opening in place and into a frame buffer. The length bounds
 * are checked on reserved but unreadable address space, so a wrong order of checks would crash
 * instead of passing.
 */
#include "crypto/aead.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>

namespace korvo {
namespace {

class AeadTest : public ::testing::Test {
 protected:
  AeadTest() {
    // Deterministic, distinct bytes so that every run seals the same way.
    for (std::size_t i = 0; i < key_.size(); ++i) key_[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t i = 0; i < nonce_.size(); ++i) nonce_[i] = static_cast<std::uint8_t>(0xA0 + i);
  }

  // Dereferences without a check, so it is used only on inputs within the bounds.
  Bytes seal(ByteView plaintext) { return *aead_seal(key_, nonce_, aad_, plaintext); }

  std::array<std::uint8_t, kAeadKeySize> key_;
  Nonce nonce_;
  Bytes aad_ = {0, 0, 0, 7};
};

TEST_F(AeadTest, SealsToCiphertextAndTagAndOpensBack) {
  const Bytes plaintext(1000, 0x5A);
  const Bytes sealed = seal(plaintext);
  ASSERT_EQ(sealed.size(), plaintext.size() + kAeadTagSize);
  auto opened = aead_open(key_, nonce_, aad_, sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, plaintext);
}

TEST_F(AeadTest, EmptyPlaintextIsJustATag) {
  const Bytes sealed = seal({});
  ASSERT_EQ(sealed.size(), 16u);
  auto opened = aead_open(key_, nonce_, aad_, sealed);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());

  // 15 bytes is one short of a bare tag, the smallest input that can open.
  auto short_input = aead_open(key_, nonce_, aad_, ByteView(sealed).first(15));
  ASSERT_FALSE(short_input);
  EXPECT_EQ(short_input.error(), AeadError::kOpenFailed);
  EXPECT_FALSE(aead_open(key_, nonce_, aad_, {}));
}

TEST_F(AeadTest, AnyChangeFailsAndNoPlaintextComesOut) {
  const Bytes plaintext(100, 0x33);
  const Bytes sealed = seal(plaintext);
  struct Case {
    const char* what;
    std::size_t flip_sealed;  // byte of the sealed input to flip, or npos
    bool flip_key, flip_nonce, flip_aad;
  };
  // npos marks a case that changes no sealed byte.
  constexpr auto npos = static_cast<std::size_t>(-1);
  // The flips hit both ends of the 100-byte ciphertext (bytes 0 and 99) and of the 16-byte tag
  // after it (bytes 100 and 115).
  const Case cases[] = {
      {"first ciphertext byte", 0, false, false, false},
      {"last ciphertext byte", 99, false, false, false},
      {"first tag byte", 100, false, false, false},
      {"last tag byte", 115, false, false, false},
      {"key", npos, true, false, false},
      {"nonce", npos, false, true, false},
      {"associated data", npos, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes input = sealed;
    auto key = key_;
    auto nonce = nonce_;
    Bytes aad = aad_;
    if (c.flip_sealed != npos) input[c.flip_sealed] ^= 0x01;
    if (c.flip_key) key[31] ^= 0x80;
    if (c.flip_nonce) nonce[0] ^= 0x01;
    if (c.flip_aad) aad[3] ^= 0x01;

    // Filled with 0xEE so the all-zero check proves the failed open cleared the buffer, not merely
    // left it alone.
    Bytes out(plaintext.size(), 0xEE);
    auto r = aead_open_into(key, nonce, aad, input, out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AeadError::kOpenFailed);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0; }));
  }
}

TEST_F(AeadTest, SealsAndOpensInPlace) {
  const Bytes plaintext = {'f', 'r', 'a', 'm', 'e', ' ', 'b', 'o', 'd', 'y'};
  Bytes buffer(plaintext.size() + kAeadTagSize);
  std::copy(plaintext.begin(), plaintext.end(), buffer.begin());
  // The plaintext fills the head of a buffer with room for the tag; sealing over itself must equal
  // an ordinary seal.
  ASSERT_TRUE(aead_seal_into(key_, nonce_, aad_, ByteView(buffer).first(plaintext.size()), buffer));
  EXPECT_EQ(buffer, seal(plaintext));

  // Opens back into the same buffer, writing plaintext over the ciphertext region.
  ASSERT_TRUE(aead_open_into(key_, nonce_, aad_, buffer,
                             std::span<std::uint8_t>(buffer).first(plaintext.size())));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + plaintext.size()), plaintext);
}

TEST_F(AeadTest, SealsAcrossAWholeFrameBuffer) {
  // The container writer seals a chunk straight behind its 16 header bytes.
  const Bytes chunk(1 << 20, 0x42);
  Bytes frame(16 + chunk.size() + kAeadTagSize);
  ASSERT_TRUE(aead_seal_into(key_, nonce_, aad_, chunk, std::span(frame).subspan(16)));
  // The sealed part opens on its own, so the 16 leading bytes play no part in the seal.
  auto opened = aead_open(key_, nonce_, aad_, ByteView(frame).subspan(16));
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, chunk);
}

// Address space only, never touched: proves the bounds are checked before any byte is read.
class Reservation {
 public:
  explicit Reservation(std::size_t size) : size_(size) {
    // PROT_NONE with MAP_NORESERVE takes address space but no memory, and any read of it faults.
    ptr_ = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  }
  ~Reservation() {
    if (ok()) munmap(ptr_, size_);
  }
  bool ok() const { return ptr_ != MAP_FAILED; }
  ByteView view() const { return {static_cast<const std::uint8_t*>(ptr_), size_}; }

 private:
  void* ptr_;
  std::size_t size_;
};

TEST_F(AeadTest, LengthBoundsAreCheckedFirst) {
  // One byte over the open bound; its first kAeadMaxPlaintext + 1 bytes are one over the seal
  // bound.
  Reservation huge(kAeadMaxSealed + 1);
  if (!huge.ok()) GTEST_SKIP() << "cannot reserve 64 GiB of address space";

  // Would fault if the input were read before the bound check, and would need a 64 GiB output if
  // allocation came first.
  auto seal_too_long = aead_seal(key_, nonce_, aad_, huge.view().first(kAeadMaxPlaintext + 1));
  ASSERT_FALSE(seal_too_long);
  EXPECT_EQ(seal_too_long.error(), AeadError::kSealFailed);

  auto open_too_long = aead_open(key_, nonce_, aad_, huge.view());
  ASSERT_FALSE(open_too_long);
  EXPECT_EQ(open_too_long.error(), AeadError::kOpenFailed);
}

}  // namespace
}  // namespace korvo
