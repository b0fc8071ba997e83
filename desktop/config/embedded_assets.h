// The files built into the program: the two pages of ui/ and the icon images.
//
// A build-time tool (embed_tool.cpp) writes each table as a sorted array of EmbeddedAsset records
// over static byte arrays; pages are stored Brotli-compressed and decompressed each time they are
// served, icons as they are. EmbeddedAssets is a view of such a table: it owns nothing and is
// cheap to copy. Looking up and loading may happen on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace korvo::config {

enum class AssetEncoding { kIdentity, kBrotli };

struct EmbeddedAsset {
  std::string_view key;        // the path with a leading slash: "/index.html"
  std::string_view mime_type;  // "text/html"
  AssetEncoding encoding = AssetEncoding::kIdentity;
  std::uint64_t size = 0;              // the size of the served bytes
  std::span<const std::uint8_t> data;  // as stored
};

// One asset as served: its bytes, decompressed, and its MIME type.
struct Asset {
  Bytes bytes;
  std::string_view mime_type;
};

class EmbeddedAssets {
 public:
  EmbeddedAssets() = default;
  // `entries` must be sorted by key without repeats and outlive the view.
  explicit EmbeddedAssets(std::span<const EmbeddedAsset> entries) : entries_(entries) {}

  std::span<const EmbeddedAsset> entries() const { return entries_; }
  // The record under `key`, or null.
  const EmbeddedAsset* find(std::string_view key) const;
  // The asset under `key` as served. Fails with "no asset {key}" for an unknown key and with
  // "asset {key} is damaged" when the stored bytes do not decode to the recorded size.
  Result<Asset, std::string> load(std::string_view key) const;

  // Hashes of inline scripts and styles for a content security policy: none, since no policy is
  // applied to the pages.
  std::span<const std::string_view> script_hashes() const { return {}; }
  std::span<const std::string_view> style_hashes() const { return {}; }

 private:
  std::span<const EmbeddedAsset> entries_;
};

}  // namespace korvo::config
