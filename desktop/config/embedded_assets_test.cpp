/*
 * Checks EmbeddedAssets::load on a small table. A Brotli entry and a plain entry load with their
 * MIME types. Three Brotli entries whose record or stream disagree are reported damaged. Keys that
 * are absent, lack the slash, differ in case or are empty are reported missing.
 */
#include "config/embedded_assets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace korvo::config {
namespace {

// "hello" as Brotli makes it (quality 11), and the same stream one byte short.
constexpr std::array<std::uint8_t, 9> kHelloBrotli = {0x0b, 0x02, 0x80, 0x68, 0x65,
                                                      0x6c, 0x6c, 0x6f, 0x03};
// Stored as is, so its recorded size of 5 must equal its length.
constexpr std::array<std::uint8_t, 5> kPlain = {'b', 'y', 't', 'e', 's'};

TEST(EmbeddedAssets, LoadsByKeyAndRefusesWhatIsMissingOrDamaged) {
  // Entries are in key order, as find's binary search needs. b and c reuse one stream under sizes
  // too large and too small, and d drops its final byte.
  const std::array<EmbeddedAsset, 5> entries = {{
      {"/a.html", "text/html", AssetEncoding::kBrotli, 5, kHelloBrotli},
      {"/b.html", "text/html", AssetEncoding::kBrotli, 6, kHelloBrotli},  // decodes short
      {"/c.html", "text/html", AssetEncoding::kBrotli, 4, kHelloBrotli},  // decodes long
      {"/d.html", "text/html", AssetEncoding::kBrotli, 5,
       std::span(kHelloBrotli).first(kHelloBrotli.size() - 1)},  // cut off
      {"/e.png", "image/png", AssetEncoding::kIdentity, 5, kPlain},
  }};
  const EmbeddedAssets assets(entries);

  auto hello = assets.load("/a.html");
  ASSERT_TRUE(hello) << hello.error();
  EXPECT_EQ(std::string(hello->bytes.begin(), hello->bytes.end()), "hello");
  EXPECT_EQ(hello->mime_type, "text/html");
  auto plain = assets.load("/e.png");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(std::string(plain->bytes.begin(), plain->bytes.end()), "bytes");
  EXPECT_EQ(plain->mime_type, "image/png");

  // The damage text names the key as it was asked for.
  for (const char* key : {"/b.html", "/c.html", "/d.html"}) {
    EXPECT_EQ(assets.load(key).error(), std::string("asset ") + key + " is damaged");
  }
  // Lookup is exact: no slash is added, case is not folded, and the empty key finds nothing.
  for (const char* key : {"/index.html", "a.html", "/A.html", ""}) {
    EXPECT_EQ(assets.load(key).error(), std::string("no asset ") + key);
  }
}

}  // namespace
}  // namespace korvo::config
