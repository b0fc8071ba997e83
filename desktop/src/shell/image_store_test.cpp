#include "shell/image_store.h"

#include <gtest/gtest.h>

namespace korvo::shell {
namespace {

StoredImage pixels(int width, int height) {
  return StoredImage{Bytes(static_cast<std::size_t>(width) * height * 4, 7), width, height};
}

TEST(ImageStore, HoldsNoMoreThanItsCapUntilImagesAreClosed) {
  ImageStore store(32);  // two 2 x 2 images and no more
  auto first = store.add("main", pixels(2, 2));
  auto second = store.add("control", pixels(2, 2));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(store.add("main", pixels(2, 2)).error(),
            "the images of the pages would hold more than 32 bytes: close some first");
  ASSERT_TRUE(store.close("main", *first));
  EXPECT_TRUE(store.add("main", pixels(2, 2)));
  // Closed ids are gone for good, and never given again.
  EXPECT_FALSE(store.close("main", *first));
  EXPECT_FALSE(store.get("main", *first));
}

TEST(ImageStore, RefusesPixelsThatDoNotMatchTheSize) {
  ImageStore store;
  const struct {
    std::size_t bytes;
    int width;
    int height;
  } kCases[] = {{0, 0, 0}, {4, 1, 0}, {4, 0, 1}, {8, 1, 1}, {4, 2, 1}, {13, 1, 3}, {4, -1, -1}};
  for (const auto& c : kCases) {
    EXPECT_FALSE(store.add("main", StoredImage{Bytes(c.bytes), c.width, c.height}))
        << c.bytes << " " << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace korvo::shell
