/*
 * Pins both MIME tables entry by entry and checks that near variants, such as other case,
 * parameters or spaces, are rejected.
 */
#include "safety/mime_rules.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

TEST(MimeRules, DangerousTypesMatchExactly) {
  // The list repeats the table so removing or misspelling an entry fails here.
  for (std::string_view mime : {"application/x-elf", "text/x-shellscript",
                                "application/x-msdownload", "application/x-mach-binary"}) {
    EXPECT_TRUE(is_dangerous_mime(mime)) << mime;
  }
  for (std::string_view mime : {"Application/X-Elf", "application/x-elf; charset=binary",
                                " application/x-elf", "text/plain", ""}) {
    EXPECT_FALSE(is_dangerous_mime(mime)) << mime;
  }
}

TEST(MimeRules, IncompressibleTypesMatchExactly) {
  for (std::string_view mime :
       {"image/png",           "image/gif",           "video/mp4",
        "audio/mp4",           "audio/ogg",           "image/jpeg",
        "image/webp",          "image/heic",          "image/avif",
        "video/webm",          "audio/mpeg",          "audio/flac",
        "video/quicktime",     "application/zip",     "application/pdf",
        "application/gzip",    "application/zstd",    "application/x-xz",
        "application/vnd.rar", "application/x-bzip2", "application/x-7z-compressed"}) {
    EXPECT_TRUE(is_incompressible_mime(mime)) << mime;
  }
  // audio/wav is sniffed but not compressed; text and unknown content compress.
  for (std::string_view mime :
       {"audio/wav", "text/plain", "application/octet-stream", "IMAGE/PNG", "image/png;x=1"}) {
    // Uppercase and a parameter fail because the lookup does no normalizing.
    EXPECT_FALSE(is_incompressible_mime(mime)) << mime;
  }
}

}  // namespace
}  // namespace korvo
