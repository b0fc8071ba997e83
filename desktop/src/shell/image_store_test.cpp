#include "shell/image_store.h"

#include <gtest/gtest.h>

namespace korvo::shell {
namespace {

StoredImage pixels(int width, int height) {
  return StoredImage{Bytes(static_cast<std::size_t>(width) * height * 4, 7), width, height};
}

const ImageOwner kMain{"main", "page-1"};
const ImageOwner kControl{"control", "page-2"};

TEST(ImageStore, HoldsNoMoreThanItsCapUntilImagesAreClosed) {
  ImageStore store(32);  // two 2 x 2 images and no more
  auto first = store.add(kMain, pixels(2, 2));
  auto second = store.add(kControl, pixels(2, 2));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(store.add(kMain, pixels(2, 2)).error(),
            "the images of the pages would hold more than 32 bytes: close some first");
  ASSERT_TRUE(store.close(kMain, *first));
  EXPECT_TRUE(store.add(kMain, pixels(2, 2)));
  // Closed ids are gone for good, and never given again.
  EXPECT_FALSE(store.close(kMain, *first));
  EXPECT_FALSE(store.get(kMain, *first));
}

TEST(ImageStore, RefusesPixelsThatDoNotMatchTheSize) {
  ImageStore store;
  const struct {
    std::size_t bytes;
    int width;
    int height;
  } kCases[] = {{0, 0, 0}, {4, 1, 0}, {4, 0, 1}, {8, 1, 1}, {4, 2, 1}, {13, 1, 3}, {4, -1, -1}};
  for (const auto& c : kCases) {
    EXPECT_FALSE(store.add(kMain, StoredImage{Bytes(c.bytes), c.width, c.height}))
        << c.bytes << " " << c.width << "x" << c.height;
  }
}

TEST(ImageStore, AnImageIsItsPagesAloneAndGoesWhenItsWindowsPageEnds) {
  ImageStore store(32);
  const ImageOwner later_page{"main", "page-3"};
  auto first = store.add(kMain, pixels(2, 2));
  auto other = store.add(kControl, pixels(2, 2));
  ASSERT_TRUE(first && other);
  // Another page of the same window, or a page of another window, neither sees nor closes it.
  for (const ImageOwner& stranger : {later_page, ImageOwner{"control", "page-1"}}) {
    EXPECT_EQ(store.get(stranger, *first).error(),
              "resource id " + std::to_string(*first) + " is invalid");
    EXPECT_FALSE(store.close(stranger, *first));
  }
  EXPECT_TRUE(store.get(kMain, *first));

  // The window's page ends: its images go, and make room; the other window's stay.
  store.drop_window("main");
  EXPECT_FALSE(store.get(kMain, *first));
  EXPECT_TRUE(store.get(kControl, *other));
  EXPECT_TRUE(store.add(later_page, pixels(2, 2)));
}

}  // namespace
}  // namespace korvo::shell
