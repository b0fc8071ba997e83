// Test helpers for the updater: keys and signatures made by Debian's minisign program at test
// time, and zip archives built with libzip, links and hostile names included. Test code only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testing/loopback_server.h"
#include "testing/scoped_env.h"
#include "testing/scratch_dir.h"
#include "testing/test_ca.h"
#include "updater/updater.h"

namespace korvo::updater::testing {

// A minisign key pair without a password, in a folder of its own.
class MinisignKeys {
 public:
  // Runs `minisign -G` into `folder`, which must exist. Aborts the test program on failure.
  static MinisignKeys generate(const std::filesystem::path& folder, std::string_view name);
  // The pair in these two files; signatures are made in `folder`.
  static MinisignKeys load(const std::filesystem::path& secret_key,
                           const std::filesystem::path& public_key,
                           const std::filesystem::path& folder);
  // The test service profile's update signer, whose public key the test build compiles in.
  static MinisignKeys test_profile_signer(const std::filesystem::path& folder);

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

// A loopback HTTPS update endpoint at /dl/latest.json with a CA made for the suite, the test
// profile's update signer and another key pair made by minisign, and updater settings that point at
// them: the running version 0.1.2, the key "linux-x86_64", private folders in a scratch folder, a
// two-second low-speed abort. Proxy variables are unset for each test.
class UpdaterTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kEndpointPath = "/dl/latest.json";

  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  const MinisignKeys& keys() const { return *keys_; }
  const MinisignKeys& other_keys() const { return *other_keys_; }
  korvo::testing::LoopbackServer& server() { return *server_; }
  std::string endpoint() const { return server_->url(kEndpointPath); }
  const std::filesystem::path& temp_parent() const { return temp_->path(); }
  UpdaterSettings settings() const;

  // Serves `json` as the release description with status 200.
  void serve_description(std::string json);
  // A description of `version` whose only platform entry, under "linux-x86_64", is the package
  // at `path` with `signature`.
  std::string description(std::string_view version, std::string_view path,
                          std::string_view signature) const;
  // Serves `package` at `path`, and a description of 0.2.0 that names it, signed with `signer`.
  void publish(const std::string& path, std::string package, const MinisignKeys& signer);

  // The names in the scratch folder where updates put their private folders.
  std::vector<std::string> temp_entries() const;

 private:
  static inline korvo::testing::ScratchDir* keys_dir_ = nullptr;
  static inline MinisignKeys* keys_ = nullptr;
  static inline MinisignKeys* other_keys_ = nullptr;
  static inline korvo::testing::TestCa* ca_ = nullptr;

  korvo::testing::ScopedEnv env_;
  std::unique_ptr<korvo::testing::ScratchDir> temp_;
  std::unique_ptr<korvo::testing::LoopbackServer> server_;
};

}  // namespace korvo::updater::testing
