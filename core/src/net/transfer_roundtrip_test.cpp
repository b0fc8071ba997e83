// Upload then download of the same file through the loopback box server, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "container/container_format.h"
#include "net/transfer_test_support.h"

namespace korvo::net {
namespace {

using korvo::testing::BoxServer;

// The chunk counts in the cases below follow from chunks of this size: kMiB + 1 bytes gives 2
// chunks, and 5 * kMiB + 17 gives 6.
constexpr std::size_t kMiB = 1 << 20;

// One case: the file's base name, its bytes, the compression mode asked for, whether the upload
// should report compression, and how many chunks, and so progress events and chunk requests, it
// should take.
struct RoundTrip {
  const char* name;
  std::string content;
  CompressMode mode;
  bool compressed;
  std::uint64_t chunks;
};

class RoundTripTest : public TransferTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTripTest, DownloadGivesBackTheUploadedBytes) {
  const RoundTrip& c = GetParam();
  const auto path = file(std::string(c.name) + ".bin", c.content);

  auto uploaded = upload(path, c.mode);
  ASSERT_TRUE(uploaded) << container_error_text(uploaded.error());
  EXPECT_EQ(uploaded->compressed, c.compressed);
  EXPECT_EQ(uploaded->chunk_count, c.chunks);
  // The token is made of the 24-character box id, the 43-character key and 12 fixed characters
  // ("[KORVO-v1:", ":" and "]"), so 24 + 43 + 12 = 79.
  EXPECT_EQ(uploaded->box_id.size(), 24u);
  EXPECT_EQ(uploaded->file_key_b64url.size(), 43u);
  EXPECT_EQ(uploaded->token,
            "[KORVO-v1:" + uploaded->box_id + ":" + uploaded->file_key_b64url + "]");
  EXPECT_EQ(uploaded->token.size(), 79u);
  EXPECT_EQ(upload_events_.lines(), progress_lines(kUploadProgressEvent, c.chunks));
  EXPECT_EQ(server_.request_count(korvo::testing::BoxRoute::kStoreChunk), c.chunks);

  const auto into = folder("inbox");
  auto downloaded = download(uploaded->box_id, key_from_text(uploaded->file_key_b64url), into);
  ASSERT_TRUE(downloaded) << container_error_text(downloaded.error());
  EXPECT_EQ(downloaded->filename, std::string(c.name) + ".bin");
  EXPECT_EQ(downloaded->original_size, c.content.size());
  EXPECT_EQ(read_file(into / downloaded->filename), c.content);
  // The download's ".korvo.part" working file must not be left behind once the download has
  // succeeded.
  EXPECT_FALSE(std::filesystem::exists(into / (downloaded->filename + ".korvo.part")));
  EXPECT_EQ(download_events_.lines(), progress_lines(kDownloadProgressEvent, c.chunks));
  // An empty list means the server objected to none of the requests it was sent.
  EXPECT_EQ(server_.violations(), std::vector<std::string>{});
}

// Empty content still makes one chunk. Auto compresses text but not random bytes, Always reports
// compression even for random or empty input, and Never does not compress. The name lambda turns
// each case's name into its gtest suffix.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RoundTripTest,
    ::testing::Values(
        RoundTrip{"empty", "", CompressMode::Auto, false, 1},
        RoundTrip{"one_byte", "x", CompressMode::Auto, false, 1},
        RoundTrip{"one_mib_random", random_content(kMiB), CompressMode::Auto, false, 1},
        RoundTrip{"one_mib_and_one", text_content(kMiB + 1), CompressMode::Auto, true, 2},
        RoundTrip{"text_auto", text_content(5 * kMiB + 17), CompressMode::Auto, true, 6},
        RoundTrip{"text_always", text_content(3 * kMiB), CompressMode::Always, true, 3},
        RoundTrip{"text_never", text_content(3 * kMiB), CompressMode::Never, false, 3},
        RoundTrip{"random_auto", random_content(5 * kMiB + 3), CompressMode::Auto, false, 6},
        RoundTrip{"random_always", random_content(3 * kMiB + 1), CompressMode::Always, true, 4},
        RoundTrip{"empty_always", "", CompressMode::Always, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvo::net
