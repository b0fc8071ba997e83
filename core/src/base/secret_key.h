// SecretKey: the 32 bytes of a file key.
//
// The bytes are wiped with volatile stores when the key is destroyed and when it is moved from, so no
// copy outlives its holder. Copies are explicit (`copy()`), never implicit. Any thread may use a key
// it owns; a key is not shared without a copy or a shared owner of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korvo {

inline constexpr std::size_t kSecretKeySize = 32;

// Overwrites `size` bytes with zeros, one volatile store at a time, so the compiler cannot drop them.
inline void secure_zero(void* data, std::size_t size) {
  volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

class SecretKey {
 public:
  SecretKey() { bytes_.fill(0); }
  explicit SecretKey(std::span<const std::uint8_t, kSecretKeySize> bytes) {
    for (std::size_t i = 0; i < kSecretKeySize; ++i) bytes_[i] = bytes[i];
  }
  ~SecretKey() { wipe(); }

  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  SecretKey(SecretKey&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
  SecretKey& operator=(SecretKey&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }

  SecretKey copy() const { return SecretKey(std::span<const std::uint8_t, kSecretKeySize>(bytes_)); }

  std::span<const std::uint8_t, kSecretKeySize> bytes() const { return bytes_; }
  std::span<std::uint8_t, kSecretKeySize> mutable_bytes() { return bytes_; }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return kSecretKeySize; }

  void wipe() { secure_zero(bytes_.data(), bytes_.size()); }

 private:
  std::array<std::uint8_t, kSecretKeySize> bytes_;
};

}  // namespace korvo
