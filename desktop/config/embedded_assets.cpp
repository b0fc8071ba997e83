/*
 * Finds assets by binary search over a sorted table. Each record becomes served bytes either by
 * copying stored bytes or by Brotli-decoding into a buffer of exactly the recorded size.
 */
#include "config/embedded_assets.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>

namespace korvo::config {

const EmbeddedAsset* EmbeddedAssets::find(std::string_view key) const {
  // lower_bound needs entries sorted by key. The equality test then rejects the nearest greater
  // key, so "/A.html" does not find "/a.html".
  const auto it =
      std::lower_bound(entries_.begin(), entries_.end(), key,
                       [](const EmbeddedAsset& e, std::string_view k) { return e.key < k; });
  return it != entries_.end() && it->key == key ? &*it : nullptr;
}

Result<Asset, std::string> EmbeddedAssets::load(std::string_view key) const {
  const EmbeddedAsset* entry = find(key);
  if (entry == nullptr) return make_unexpected(fmt::format("no asset {}", key));
  // The output buffer is sized from the record before any decoding, and neither path writes beyond
  // it.
  Asset asset{Bytes(entry->size), entry->mime_type};
  if (entry->encoding == AssetEncoding::kIdentity) {
    // Stored plain bytes must match the recorded length exactly. A mismatch is reported as damage
    // rather than copied.
    if (entry->data.size() != entry->size) {
      return make_unexpected(fmt::format("asset {} is damaged", key));
    }
    std::copy(entry->data.begin(), entry->data.end(), asset.bytes.begin());
    return asset;
  }
  // The recorded size is the whole output: a stream that needs more room, or ends short, is not
  // the page that was built in.
  std::size_t decoded_size = asset.bytes.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(entry->data.size(), entry->data.data(),
                                                             &decoded_size, asset.bytes.data());
  // With a record of 4 for a five-byte output the decoder runs out of room and fails. With a
  // record of 6 it succeeds, writes 5, and fails the size check.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != entry->size) {
    return make_unexpected(fmt::format("asset {} is damaged", key));
  }
  return asset;
}

}  // namespace korvo::config
