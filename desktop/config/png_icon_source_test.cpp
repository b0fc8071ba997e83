/*
 * Tests PngIconSource on the real embedded icons with a fake decoder. The tests check which file
 * reaches the decoder for each requested size and that load_default_window_icon gets a 32 x 32
 * RGBA icon through the source. They also check that full transparency survives the mask, and that
 * a missing image or failed decoding leaves no icon.
 */
#include "config/png_icon_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/embedded_files.h"

namespace korvo::config {
namespace {

// A decoder that records what it is given and answers with the pixels the test sets.
struct FakeDecoder {
  struct Call {
    Bytes png;
    int width;
    int height;
  };
  std::vector<Call> calls;
  std::optional<Bytes> pixel;  // repeated over the whole image; nothing makes decoding fail

  // The lambda captures this, so the FakeDecoder must outlive every source holding the function;
  // each test keeps both on its stack.
  PngDecoder function() {
    return [this](ByteView png, int width, int height) -> std::optional<Bytes> {
      calls.push_back({Bytes(png.begin(), png.end()), width, height});
      if (!pixel) return std::nullopt;
      Bytes rgba;
      // width * height copies of the four-byte pixel give exactly the size open_icon accepts, such
      // as 32 * 32 * 4 = 4096 bytes.
      for (int i = 0; i < width * height; ++i)
        rgba.insert(rgba.end(), pixel->begin(), pixel->end());
      return rgba;
    };
  }
};

// The expected file bytes come from embedded_icons() itself; a missing key fails the test and
// yields empty bytes, which no decoder call can match.
Bytes embedded_icon(const std::string& key) {
  auto icon = embedded_icons().load(key);
  EXPECT_TRUE(icon) << icon.error();
  return icon ? icon->bytes : Bytes{};
}

TEST(PngIconSource, DefaultWindowIconIsThe32PixelImageInRgba) {
  FakeDecoder decoder;
  decoder.pixel = Bytes{0x10, 0x20, 0x30, 0x40};
  PngIconSource source(embedded_icons(), decoder.function());

  const auto icon = load_default_window_icon(source);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  ASSERT_EQ(icon->rgba.size(), 32u * 32 * 4);
  EXPECT_EQ(Bytes(icon->rgba.begin(), icon->rgba.begin() + 4), *decoder.pixel);
  ASSERT_EQ(decoder.calls.size(), 1u);
  EXPECT_EQ(decoder.calls[0].png, embedded_icon("/32x32.png"));
}

TEST(PngIconSource, DecodesTheSmallestImageAtLeastAsLargeElseTheLargest) {
  const struct {
    int side;
    const char* key;
  } cases[] = {{16, "/32x32.png"},
               {32, "/32x32.png"},
               {48, "/64x64.png"},
               {129, "/256x256.png"},
               {512, "/256x256.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    FakeDecoder decoder;
    decoder.pixel = Bytes{1, 2, 3, 4};
    PngIconSource source(embedded_icons(), decoder.function());
    ASSERT_TRUE(source.open_icon(c.side, c.side));
    ASSERT_EQ(decoder.calls.size(), 1u);
    EXPECT_EQ(decoder.calls[0].png, embedded_icon(c.key));
    // The decoder is asked for the requested side, not the chosen image's own, so scaling is its
    // job.
    EXPECT_EQ(decoder.calls[0].width, c.side);
  }
}

TEST(PngIconSource, FullyTransparentImageStaysTransparentThroughTheMask) {
  FakeDecoder decoder;
  // Alpha 0 makes the mask 0xFF for every pixel, and the colour bytes with zero alpha must still
  // come back unchanged.
  decoder.pixel = Bytes{0x10, 0x20, 0x30, 0x00};
  PngIconSource source(embedded_icons(), decoder.function());
  const auto icon = load_default_window_icon(source);
  ASSERT_TRUE(icon);
  EXPECT_EQ(Bytes(icon->rgba.begin(), icon->rgba.begin() + 4), (Bytes{0x10, 0x20, 0x30, 0x00}));
}

TEST(PngIconSource, NoImageOrNoDecodingLeavesNoIcon) {
  // No pixel is set, so every decode returns nothing.
  FakeDecoder failing;
  PngIconSource undecodable(embedded_icons(), failing.function());
  EXPECT_FALSE(load_default_window_icon(undecodable));

  FakeDecoder decoder;
  decoder.pixel = Bytes{1, 2, 3, 4};
  // An empty EmbeddedAssets finds no key, so open_icon gives up before decoding, as the empty call
  // list confirms.
  PngIconSource without_images(EmbeddedAssets(), decoder.function());
  EXPECT_FALSE(load_default_window_icon(without_images));
  EXPECT_TRUE(decoder.calls.empty());
}

}  // namespace
}  // namespace korvo::config
