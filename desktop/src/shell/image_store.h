// ImageStore: the images that pages made through plugin:image|..., kept under a resource id until
// the page closes them (plugin:resources|close).
//
// Each image belongs to the window whose page made it: a page sees and closes only its window's
// images, so a page in one window cannot read or drop what another window holds. Ids are never
// reused. The images together hold at most the cap (kMaxTotalBytes) of pixels; an image that would
// go over is refused (until others are closed), so that a page cannot make the host hold memory
// without end.
//
// Threads: any; one lock guards the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/bytes.h"
#include "base/result.h"

namespace korvo::shell {

struct StoredImage {
  Bytes rgba;  // width * height pixels: red, green, blue, alpha
  int width = 0;
  int height = 0;
};

class ImageStore {
 public:
  static constexpr std::size_t kMaxTotalBytes = std::size_t{256} << 20;

  explicit ImageStore(std::size_t max_total_bytes = kMaxTotalBytes)
      : max_total_bytes_(max_total_bytes) {}

  // Keeps the image for `window`; its id, or an error when the pixels do not match the size or
  // the store is full.
  Result<std::uint32_t, std::string> add(const std::string& window, StoredImage image);
  // A copy of the image, when `window` holds one with this id.
  Result<StoredImage, std::string> get(const std::string& window, std::uint32_t id) const;
  // Drops the image; an error when `window` holds none with this id.
  Result<void, std::string> close(const std::string& window, std::uint32_t id);

 private:
  const std::size_t max_total_bytes_;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::uint32_t>, StoredImage> images_;
  std::uint32_t next_id_ = 1;
  std::size_t total_bytes_ = 0;
};

}  // namespace korvo::shell
