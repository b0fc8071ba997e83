// Test helpers for the updater: keys and signatures made by Debian's minisign program at test
// time, and zip archives built with libzip, links and hostile names included. Test code only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::updater::testing {

// A minisign key pair without a password, in a folder of its own.
class MinisignKeys {
 public:
  // Runs `minisign -G` into `folder`, which must exist. Aborts the test program on failure.
  static MinisignKeys generate(const std::filesystem::path& folder, std::string_view name);

  // The Base64 text of the public-key file, as the updater's configuration holds it.
  const std::string& public_key_base64() const { return public_key_base64_; }

  // The Base64 text of the signature file of `content` (prehashed, or legacy with `legacy`), as a
  // release description carries it.
  std::string sign(std::string_view content, bool legacy = false) const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path secret_key_;
  std::string public_key_base64_;
};

struct ZipEntry {
  enum class Kind { kFile, kFolder, kLink };
  std::string name;
  std::string content;  // a link's target for kLink
  Kind kind = Kind::kFile;
};

// The bytes of a zip archive with these entries, in this order, names exactly as given, stored
// without compression.
std::string make_zip(const std::vector<ZipEntry>& entries);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace korvo::updater::testing
