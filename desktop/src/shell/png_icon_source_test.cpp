/*
 * Runs the shell PngIconSource through config::load_default_window_icon: the built-in icons yield
 * a 48 by 48 icon with alpha, and an empty asset set yields none.
 */
#include "shell/png_icon_source.h"

#include <gtest/gtest.h>

#include "config/embedded_files.h"

namespace korvo::shell {
namespace {

TEST(PngIconSource, TheBuiltInIconBecomesTheDefaultWindowIcon) {
  PngIconSource icons(config::embedded_icons());
  const std::optional<config::WindowIcon> icon = config::load_default_window_icon(icons);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 48u);
  EXPECT_EQ(icon->height, 48u);
  ASSERT_EQ(icon->rgba.size(), 48u * 48u * 4u);
  // Drawn with alpha: some pixels opaque, the corners transparent.
  std::size_t opaque = 0;
  for (std::size_t i = 3; i < icon->rgba.size(); i += 4) opaque += icon->rgba[i] == 255;
  EXPECT_GT(opaque, 0u);
  // The first pixel is a corner, so its alpha byte must be zero.
  EXPECT_EQ(icon->rgba[3], 0);
}

TEST(PngIconSource, NoImagesMeansNoIcon) {
  PngIconSource icons{config::EmbeddedAssets()};
  EXPECT_FALSE(config::load_default_window_icon(icons));
}

}  // namespace
}  // namespace korvo::shell
