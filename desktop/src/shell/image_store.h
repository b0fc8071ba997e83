// ImageStore: the images that pages made through plugin:image|..., kept under a resource id until
// the page closes them (plugin:resources|close).
//
// Each image belongs to the page that made it (the document, in its window): a page sees and
// closes only its own images, so neither a page in another window nor the page that a window shows
// later (after a navigation, a reload or the end of its web process) can read or drop them. When a
// window's page ends, the window's images are dropped. Ids are never reused. The images together
// hold at most the cap (kMaxTotalBytes) of pixels; an image that would go over is refused (until
// others are closed), so that a page cannot make the host hold memory without end.
//
// Threads: any; one lock guards the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace korvo::shell {

struct StoredImage {
  Bytes rgba;  // width * height pixels: red, green, blue, alpha
  int width = 0;
  int height = 0;
};

// The page that made an image: its window's label and the document's name (platform/page_call.h).
struct ImageOwner {
  std::string window;
  std::string page;
  bool operator==(const ImageOwner&) const = default;
};

class ImageStore {
 public:
  static constexpr std::size_t kMaxTotalBytes = std::size_t{256} << 20;

  explicit ImageStore(std::size_t max_total_bytes = kMaxTotalBytes)
      : max_total_bytes_(max_total_bytes) {}

  // Keeps the image for `owner`; its id, or an error when the pixels do not match the size or
  // the store is full.
  Result<std::uint32_t, std::string> add(const ImageOwner& owner, StoredImage image);
  // A copy of the image, when `owner` holds one with this id.
  Result<StoredImage, std::string> get(const ImageOwner& owner, std::uint32_t id) const;
  // Drops the image; an error when `owner` holds none with this id.
  Result<void, std::string> close(const ImageOwner& owner, std::uint32_t id);
  // Drops every image of the pages of `window`: its page has ended.
  void drop_window(std::string_view window);

 private:
  struct Entry {
    ImageOwner owner;
    StoredImage image;
  };

  const std::size_t max_total_bytes_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Entry> images_;
  std::uint32_t next_id_ = 1;
  std::size_t total_bytes_ = 0;
};

}  // namespace korvo::shell
