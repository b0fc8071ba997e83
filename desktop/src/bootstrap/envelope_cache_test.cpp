/*
 * Tests the envelope cache in a scratch folder that each test gets from the fixture. The tests
 * cover the path derived from LOCALAPPDATA, folder creation and replacement, cleanup after failed
 * stores, and whole replacement while writers race a reader. They also cover verification on load
 * with a test signer, and the size cap on reads. Two helpers read a file whole and list the entry
 * names of a folder.
 */
#include "bootstrap/envelope_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bootstrap/bootstrap_test_signer.h"
#include "testing/peak_memory.h"
#include "testing/scoped_env.h"
#include "testing/scratch_dir.h"

namespace korvo::bootstrap {
namespace {

namespace fs = std::filesystem;
using bootstrap_test::signed_envelope;
using bootstrap_test::TestSigner;
using bootstrap_test::valid_config_json;

class EnvelopeCache : public ::testing::Test {
 protected:
  // Reads in binary mode so that the text compares byte for byte.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Returns entry names in directory order. The tests compare against single-name vectors, so that
  // order never matters.
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  const korvo::testing::ScratchDir scratch_{"korvo-envelope-cache-test"};
  // Declared after scratch_ and therefore initialized after it, so the path it copies already
  // exists.
  const fs::path dir_ = scratch_.path();
};

TEST_F(EnvelopeCache, PathIsInTheApplicationDataFolder) {
  korvo::testing::ScopedEnv env;
  env.set("LOCALAPPDATA", dir_.string());
  // The application data folder is LOCALAPPDATA joined with KorvoChat.
  EXPECT_EQ(envelope_cache_path(), dir_ / "KorvoChat" / "bootstrap-envelope.json");
}

TEST_F(EnvelopeCache, StoreCreatesTheFoldersAndReplacesTheFile) {
  const fs::path path = dir_ / "a" / "b" / "bootstrap-envelope.json";
  // The first text is longer than the second. A write in place without truncation would leave a
  // tail, which the exact comparison after the second store would catch.
  ASSERT_TRUE(store_cached_envelope(path, "first version, the longer one").has_value());
  EXPECT_EQ(read(path), "first version, the longer one");
  ASSERT_TRUE(store_cached_envelope(path, "second").has_value());
  EXPECT_EQ(read(path), "second");
  // Only the target remains; neither store left a temporary file behind.
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"bootstrap-envelope.json"});
}

TEST_F(EnvelopeCache, FailedStoreLeavesNoTemporaryFile) {
  // A folder where the file should be: the rename fails, the folder is untouched.
  const fs::path path = dir_ / "bootstrap-envelope.json";
  fs::create_directory(path);
  auto result = store_cached_envelope(path, "text");
  ASSERT_FALSE(result.has_value());
  // The message comes from the rename step, so the temporary file was created and written first.
  // The listing below shows that it was removed afterwards.
  EXPECT_EQ(result.error(), "failed to replace cache file: Is a directory (os error 21)");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"bootstrap-envelope.json"});

  // A file where the folder should be.
  std::ofstream(dir_ / "file") << "x";
  auto no_folder = store_cached_envelope(dir_ / "file" / "bootstrap-envelope.json", "text");
  ASSERT_FALSE(no_folder.has_value());
  // Only the prefix is checked; the OS error text that follows is not pinned.
  EXPECT_EQ(no_folder.error().rfind("failed to create cache folder: ", 0), 0u) << no_folder.error();
}

// Writers racing each other and a reader: every read sees one whole envelope, never a mix or a
// short file, and no temporary file is left behind.
TEST_F(EnvelopeCache, ConcurrentStoresNeverLeaveATornFile) {
  const fs::path path = dir_ / "bootstrap-envelope.json";
  std::vector<std::string> texts;
  // Six texts, each 200,000 copies of one letter from a to f, large enough that a write done in
  // pieces could be caught half finished.
  for (char c = 'a'; c < 'a' + 6; ++c) texts.emplace_back(200'000, c);
  const std::set<std::string> whole(texts.begin(), texts.end());
  ASSERT_TRUE(store_cached_envelope(path, texts[0]).has_value());

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      // Any read that equals none of the six whole texts counts as torn: a mix, a short file or an
      // empty one.
      if (whole.count(read(path)) == 0) torn.fetch_add(1);
    }
  });
  std::vector<std::thread> writers;
  for (const std::string& text : texts) {
    writers.emplace_back([&path, &text] {
      // Six writers storing 20 times each make 120 replacements racing the reader.
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(store_cached_envelope(path, text).has_value());
    });
  }
  for (auto& writer : writers) writer.join();
  done = true;
  reader.join();

  EXPECT_EQ(torn.load(), 0);
  // The final content is exactly one of the six whole texts.
  EXPECT_EQ(whole.count(read(path)), 1u);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"bootstrap-envelope.json"});
}

TEST_F(EnvelopeCache, OnlyAnEnvelopeThatVerifiesIsLoaded) {
  const TestSigner signer = TestSigner::fixture();
  const std::string key = signer.public_key_b64url();
  const fs::path path = dir_ / "bootstrap-envelope.json";

  // With no file the read fails, so nothing is loaded.
  EXPECT_FALSE(load_cached_bootstrap(path, key).has_value()) << "no file";

  const std::string good = signed_envelope(signer, valid_config_json(42));
  ASSERT_TRUE(store_cached_envelope(path, good).has_value());
  auto loaded = load_cached_bootstrap(path, key);
  ASSERT_TRUE(loaded.has_value());
  // The loaded configuration is the one that was signed, with issued_at 42.
  EXPECT_EQ(loaded->config.issued_at, 42u);
  EXPECT_TRUE(loaded->pinned);

  // Each text stores successfully, because storing never verifies, but none of them loads. The
  // last one exceeds the read cap with 70,000 padding bytes.
  const std::string refused[] = {
      good.substr(0, good.size() - 1),                                           // damaged
      signed_envelope(TestSigner::generate(), valid_config_json(42)),            // another signer
      signed_envelope(signer, valid_config_json(42, std::string(70'000, 'p'))),  // too large
  };
  for (const std::string& text : refused) {
    ASSERT_TRUE(store_cached_envelope(path, text).has_value());
    EXPECT_FALSE(load_cached_bootstrap(path, key).has_value());
    EXPECT_EQ(read(path), text) << "the file is left as it was";
  }
}

// A cached envelope is at most 64 KiB; a huge cache file (a sparse file of 64 MiB here) is ignored
// after reading no more than that, not read whole first.
TEST_F(EnvelopeCache, AHugeCacheFileIsIgnoredWithoutBeingReadWhole) {
  const fs::path path = dir_ / "bootstrap-envelope.json";
  { std::ofstream(path, std::ios::binary).flush(); }
  // 64 << 20 is 64 MiB, made by extending an empty file, so no data is actually written.
  fs::resize_file(path, 64 << 20);
  const korvo::testing::PeakMemory memory;
  if (!memory.available()) GTEST_SKIP() << "the peak memory of the process cannot be measured";
  EXPECT_FALSE(load_cached_bootstrap(path, TestSigner::fixture().public_key_b64url()).has_value());
  // 8 << 20 allows 8 MiB of growth, an eighth of the file, so reading the file whole would fail
  // this check.
  EXPECT_LT(memory.growth_bytes(), 8u << 20);
}

}  // namespace
}  // namespace korvo::bootstrap
