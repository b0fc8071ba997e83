#include "config/window_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace korvo::config {
namespace {

// An icon of the platform, as bitmaps given by the test.
class FakeIconSource final : public IconBitmapSource {
 public:
  IconSize size{2, 1};
  bool has_icon = true;
  std::optional<Bytes> color;             // BGRA, as the platform reads it
  std::optional<std::size_t> color_rows;  // default: the height asked for
  std::optional<Bytes> mask;
  std::optional<std::size_t> mask_rows;

  int opened_width = 0;
  int opened_height = 0;
  int color_reads = 0;
  int mask_reads = 0;

  IconSize system_icon_size() override { return size; }
  bool open_icon(int width, int height) override {
    opened_width = width;
    opened_height = height;
    return has_icon;
  }
  std::optional<std::size_t> read_color(std::span<std::uint8_t> out) override {
    ++color_reads;
    return copy(color, color_rows, out);
  }
  std::optional<std::size_t> read_mask(std::span<std::uint8_t> out) override {
    ++mask_reads;
    return copy(mask, mask_rows, out);
  }

 private:
  std::optional<std::size_t> copy(const std::optional<Bytes>& from, std::optional<std::size_t> rows,
                                  std::span<std::uint8_t> out) const {
    if (!from) return std::nullopt;
    std::copy_n(from->begin(), std::min(from->size(), out.size()), out.begin());
    return rows.value_or(static_cast<std::size_t>(opened_height));
  }
};

TEST(WindowIcon, IconWithAlphaKeepsItAndSwapsRedAndBlue) {
  FakeIconSource source;
  source.color = Bytes{0x10, 0x20, 0x30, 0x00,   // a fully transparent pixel stays so
                       0x11, 0x22, 0x33, 0x80};  // one non-zero alpha anywhere is enough
  source.mask = Bytes(8, 0x00);                  // would make both opaque

  const auto icon = load_default_window_icon(source);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 2u);
  EXPECT_EQ(icon->height, 1u);
  EXPECT_EQ(icon->rgba, (Bytes{0x30, 0x20, 0x10, 0x00, 0x33, 0x22, 0x11, 0x80}));
  EXPECT_EQ(source.mask_reads, 0);
}

TEST(WindowIcon, IconWithoutAlphaTakesItFromTheMask) {
  FakeIconSource source;
  source.size = {2, 2};
  source.color = Bytes{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  // Only the first byte of a mask pixel counts: 0 is opaque, anything else transparent.
  source.mask = Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00,
                      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

  const auto icon = load_default_window_icon(source);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->rgba, (Bytes{3, 2, 1, 0xFF, 6, 5, 4, 0x00, 9, 8, 7, 0x00, 12, 11, 10, 0xFF}));
}

TEST(WindowIcon, SideReportedBelowOneIs32) {
  for (const IconSize reported : {IconSize{0, 0}, IconSize{-5, 48}, IconSize{48, 0}}) {
    FakeIconSource source;
    source.size = reported;
    source.color = Bytes(4 * 48 * 48, 0xFF);
    const auto icon = load_default_window_icon(source);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, reported.width < 1 ? 32u : 48u);
    EXPECT_EQ(icon->height, reported.height < 1 ? 32u : 48u);
    EXPECT_EQ(icon->rgba.size(), 4u * icon->width * icon->height);
    EXPECT_EQ(source.opened_width, static_cast<int>(icon->width));
    EXPECT_EQ(source.opened_height, static_cast<int>(icon->height));
  }
}

TEST(WindowIcon, AnyFailureLeavesNoIcon) {
  struct Case {
    const char* what;
    void (*arrange)(FakeIconSource&);
  };
  const Case cases[] = {
      {"no icon", [](FakeIconSource& s) { s.has_icon = false; }},
      {"no colour bitmap (monochrome)", [](FakeIconSource& s) { s.color.reset(); }},
      {"fewer colour rows than the height",
       [](FakeIconSource& s) {
         s.size = {1, 3};
         s.color_rows = 2;
       }},
      {"mask needed but unreadable",
       [](FakeIconSource& s) {
         s.color = Bytes(8, 0x00);
         s.mask.reset();
       }},
      {"fewer mask rows than the height",
       [](FakeIconSource& s) {
         s.color = Bytes(8, 0x00);
         s.mask_rows = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeIconSource source;
    source.color = Bytes{1, 2, 3, 4, 5, 6, 7, 8};
    source.mask = Bytes(8, 0x00);
    c.arrange(source);
    EXPECT_FALSE(load_default_window_icon(source));
  }
}

// width x height x 4 beyond the address space: nothing is allocated or read.
TEST(WindowIcon, OversizedIconIsNotRead) {
  FakeIconSource source;
  source.size = {INT_MAX, INT_MAX};
  source.color = Bytes(8, 0xFF);
  EXPECT_FALSE(load_default_window_icon(source));
  EXPECT_EQ(source.color_reads, 0);
}

}  // namespace
}  // namespace korvo::config
