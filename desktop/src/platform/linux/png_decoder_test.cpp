/*
 * Tests decode_png_rgba and decode_png_image on two small PNGs held as bytes and on the program's
 * 32 x 32 icon from the source tree. The tests check tight RGBA rows, scaling, the refusal of
 * broken input, and the pixel limit, which is applied from the header before decoding.
 */
#include "platform/png_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace korvo::platform {
namespace {

// 2 x 1, RGBA: an opaque red pixel and a fully transparent blue one.
constexpr std::array<std::uint8_t, 70> kRedAndClear = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0xda, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x46, 0x00, 0x0e, 0xfa, 0x02, 0xfe, 0x2a, 0x40,
    0x5e, 0xb9, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// 1 x 1, RGB without alpha: (10, 20, 30).
constexpr std::array<std::uint8_t, 69> kRgbPixel = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78,
    0xda, 0x63, 0xe0, 0x12, 0x91, 0x03, 0x00, 0x00, 0x68, 0x00, 0x3d, 0x6a, 0xf5, 0x70,
    0x5b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(PngDecoder, GivesTightRgbaRowsWithAlpha) {
  // The clear pixel keeps its colour bytes with alpha 0, and the RGB pixel gains alpha 255.
  EXPECT_EQ(decode_png_rgba(kRedAndClear, 2, 1), (Bytes{255, 0, 0, 255, 0, 0, 255, 0}));
  EXPECT_EQ(decode_png_rgba(kRgbPixel, 1, 1), (Bytes{10, 20, 30, 255}));
}

TEST(PngDecoder, ScalesToTheSizeAskedFor) {
  // Odd widths make GDK pad its rows; the result has none.
  const auto scaled = decode_png_rgba(kRgbPixel, 3, 5);
  ASSERT_TRUE(scaled);
  // 3 x 5 pixels of four bytes each give 60 bytes, with no padding between rows.
  ASSERT_EQ(scaled->size(), 3u * 5 * 4);
  for (std::size_t i = 0; i < scaled->size(); i += 4) {
    EXPECT_EQ(Bytes(scaled->begin() + i, scaled->begin() + i + 4), (Bytes{10, 20, 30, 255}));
  }
}

TEST(PngDecoder, ProgramIconDecodesWithTransparentCornersAndAnOpaqueMiddle) {
  const char* root = std::getenv("KORVO_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "KORVO_SOURCE_DIR is set by CTest";
  std::ifstream in(std::string(root) + "/desktop/config/icons/32x32.png", std::ios::binary);
  const Bytes png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto icon = decode_png_rgba(png, 32, 32);
  ASSERT_TRUE(icon);
  EXPECT_EQ((*icon)[3], 0);                         // top-left corner
  // Pixel (16, 16) starts at byte (16 * 32 + 16) * 4 = 2112, so its alpha is byte 2115.
  EXPECT_EQ((*icon)[(16 * 32 + 16) * 4 + 3], 255);  // middle
}

TEST(PngDecoder, WhatIsNoImageGivesNothing) {
  EXPECT_FALSE(decode_png_rgba(Bytes{}, 1, 1));
  EXPECT_FALSE(decode_png_rgba(Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'}, 1, 1));
  // The first 40 bytes hold the complete header chunk but cut the image data short.
  EXPECT_FALSE(decode_png_rgba(std::span(kRedAndClear).first(40), 2, 1));  // cut off
  EXPECT_FALSE(decode_png_rgba(kRedAndClear, 0, 1));
  EXPECT_FALSE(decode_png_rgba(kRedAndClear, 2, -1));
}

TEST(PngDecoder, AtItsOwnSizeWithinThePixelLimit) {
  const auto image = decode_png_image(kRedAndClear, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->height, 1);
  EXPECT_EQ(image->rgba, (Bytes{255, 0, 0, 255, 0, 0, 255, 0}));
  // Two pixels against a limit of one: since 2 > 1 / 1, the header check refuses it.
  EXPECT_FALSE(decode_png_image(kRedAndClear, 1));
  EXPECT_FALSE(decode_png_image(Bytes{'n', 'o'}, 100));

  // A header that claims 100000 x 100000 pixels: refused from the header alone.
  std::array<std::uint8_t, 70> huge = kRedAndClear;
  huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xa0;  // width
  huge[20] = 0x00, huge[21] = 0x01, huge[22] = 0x86, huge[23] = 0xa0;  // height
  // The chunk's CRC over type and data, so that the header itself is sound.
  std::uint32_t crc = 0xffffffff;
  // Bytes 12 to 28 are the chunk type and its 13 data bytes; the loop is the bitwise CRC-32 that
  // PNG uses.
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= huge[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  crc ^= 0xffffffff;
  // The CRC is written big-endian into bytes 29 to 32, right after the header data.
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  // The limit is 16 << 20 = 16777216 pixels; since 100000 > 16777216 / 100000 = 167, the size
  // check rejects it.
  EXPECT_FALSE(decode_png_image(huge, std::size_t{16} << 20));
}

}  // namespace
}  // namespace korvo::platform
