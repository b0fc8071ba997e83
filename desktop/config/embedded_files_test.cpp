/*
 * Compares the generated page table with the files in ui/, read from the source directory that
 * CTest passes in. It shows both pages decode to exactly those bytes and are recorded as Brotli.
 */
#include "config/embedded_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace korvo::config {
namespace {

std::string source_file(const std::string& relative) {
  const char* root = std::getenv("KORVO_SOURCE_DIR");
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a helper that returns a value.
  // Without the variable it reads from the working directory, and the empty-file assertion then
  // fails.
  EXPECT_NE(root, nullptr) << "KORVO_SOURCE_DIR is set by CTest";
  // Binary mode keeps the bytes unchanged, so line ends compare equal to the decoded page.
  std::ifstream in(std::string(root ? root : ".") + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each page is served as the very bytes of its file in ui/, from a stored form that is smaller.
TEST(EmbeddedPages, BothPagesComeBackByteForByteFromBrotli) {
  const EmbeddedAssets pages = embedded_pages();
  // Exactly two entries, so an extra generated page fails here.
  ASSERT_EQ(pages.entries().size(), 2u);
  for (const char* name : {"index.html", "control-center.html"}) {
    SCOPED_TRACE(name);
    const std::string file = source_file(std::string("ui/") + name);
    ASSERT_FALSE(file.empty());
    const EmbeddedAsset* entry = pages.find(std::string("/") + name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->encoding, AssetEncoding::kBrotli);
    // The recorded size must be the file's size, which load then requires of the decoded output.
    EXPECT_EQ(entry->size, file.size());

    auto asset = pages.load(std::string("/") + name);
    ASSERT_TRUE(asset) << asset.error();
    EXPECT_EQ(std::string(asset->bytes.begin(), asset->bytes.end()), file);
    EXPECT_EQ(asset->mime_type, "text/html");
  }
  EXPECT_TRUE(pages.script_hashes().empty());
  EXPECT_TRUE(pages.style_hashes().empty());
}

}  // namespace
}  // namespace korvo::config
