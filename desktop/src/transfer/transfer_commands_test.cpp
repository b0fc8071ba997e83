// The two transfer commands as a page invokes them: through the dispatcher, as asynchronous tasks,
// with the fake host, against the loopback box server.
#include "transfer/transfer_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/invoke_harness.h"
#include "app/verified_bootstrap_state.h"
#include "base/task_runtime.h"
#include "bootstrap/service_identity.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "platform/fake/fake_host.h"
#include "testing/box_server.h"
#include "testing/scoped_env.h"
#include "testing/scratch_dir.h"
#include "transfer/base_url.h"

namespace korvo::transfer {
namespace {

namespace fs = std::filesystem;
using korvo::testing::BoxRoute;
using namespace std::chrono_literals;

// Both commands are registered as asynchronous, so each invocation runs as a task on the fixture's
// runtime.
constexpr std::array<app::CommandSpec, 2> kTable = {{
    {"korvo_upload_file", app::CommandMode::kAsync, &korvo_upload_file},
    {"korvo_download_file", app::CommandMode::kAsync, &korvo_download_file},
}};

// A JSON object of text members, in the order given.
std::string args(std::initializer_list<std::pair<const char*, std::string>> members) {
  json::JsonWriter w;
  w.begin_object();
  for (const auto& [key, value] : members) w.key(key).string(value);
  w.end_object();
  return w.take();
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file in binary; a file that cannot be opened gives an empty text.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

VerifiedBootstrap verified_with_chat_origin(std::string origin) {
  // A default verified configuration with only the chat origin set, which is all that
  // choose_base_url reads.
  VerifiedBootstrap verified;
  verified.config.endpoints.chat_origin = std::move(origin);
  return verified;
}

class TransferCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // LOCALAPPDATA under the scratch folder places the drive's Inbox there.
    env_.set("LOCALAPPDATA", (dir_.path() / "local").string());
    // The proxy variables are removed, so none from the environment running the tests is present
    // for the HTTP client.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      env_.unset(name);
    }
  }

  // The host operations the command made, one line each, then its answer or "error: {text}".
  std::string invoke(std::string_view command, const std::string& args_json) {
    // A fresh host for each call, with queued posting, so each call's log stands alone.
    platform::FakeHost host(platform::FakeHost::Posting::kQueued);
    app::CommandContext context;
    context.host = &host;
    context.runtime = &runtime_;
    context.bootstrap_state = &state_;
    // The output lists the host operations and then the answer; its final newline is dropped so
    // the last line can be compared directly.
    std::string out = app::invoke_once(kTable, command, args_json, host, context).output;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // The answer alone: the last line.
  std::string answer(std::string_view command, const std::string& args_json) {
    const std::string out = invoke(command, args_json);
    // Everything after the last newline, or the whole text when there is none.
    return out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
  }

  // The Inbox under LOCALAPPDATA/KorvoChat/KorvoDrive, where a download goes when destDir is
  // absent or blank.
  fs::path inbox() const { return dir_.path() / "local" / "KorvoChat" / "KorvoDrive" / "Inbox"; }

  // Declared first and so destroyed last, so the environment is restored only after the runtime,
  // state, server and scratch folder are gone.
  korvo::testing::ScopedEnv env_;
  korvo::testing::ScratchDir dir_{"korvo-transfer-commands"};
  korvo::testing::BoxServer server_;
  app::VerifiedBootstrapState state_;
  TaskRuntime runtime_;
};

TEST_F(TransferCommands, UploadThenDownloadIntoTheInbox) {
  // 3 MiB plus 11 bytes, so the download reports originalSize 3 × 1048576 + 11 = 3145739.
  const std::string content(3 * 1024 * 1024 + 11, 'k');
  write_file(dir_.path() / "notes.txt", content);

  const std::string uploaded = invoke(
      "korvo_upload_file",
      args({{"path", (dir_.path() / "notes.txt").string()}, {"baseUrl", server_.base_url()}}));
  const std::size_t last_line = uploaded.rfind('\n');
  ASSERT_NE(last_line, std::string::npos) << uploaded;
  // Four progress events, with done counting 1 to 4 of total 4, all logged before the answer.
  EXPECT_EQ(uploaded.substr(0, last_line),
            "host emit korvo-upload-progress {\"done\":1,\"total\":4}\n"
            "host emit korvo-upload-progress {\"done\":2,\"total\":4}\n"
            "host emit korvo-upload-progress {\"done\":3,\"total\":4}\n"
            "host emit korvo-upload-progress {\"done\":4,\"total\":4}");
  auto result = json::parse_json_value(uploaded.substr(last_line + 1));
  ASSERT_TRUE(result && result->is_object()) << uploaded;
  std::vector<std::string> keys;
  for (const auto& member : result->as_object()) keys.push_back(member.key);
  // The answer's members appear in this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"boxId", "fileKeyB64url", "token", "chunkCount",
                                            "totalEncryptedSize", "compressed"}));
  // This text of one repeated byte is uploaded compressed in Auto mode.
  EXPECT_TRUE(result->find("compressed")->as_bool());
  const std::string box = result->find("boxId")->as_string();
  const std::string key = result->find("fileKeyB64url")->as_string();

  // The key text may come with white space around it; without destDir the drive's Inbox is used.
  const std::string downloaded =
      invoke("korvo_download_file", args({{"boxId", box},
                                          {"fileKeyB64url", " \t" + key + "\n"},
                                          {"baseUrl", server_.base_url()}}));
  // The download answer carries the name and size stored at upload, with no host operation but the
  // progress events.
  EXPECT_EQ(downloaded,
            "host emit korvo-download-progress {\"done\":1,\"total\":4}\n"
            "host emit korvo-download-progress {\"done\":2,\"total\":4}\n"
            "host emit korvo-download-progress {\"done\":3,\"total\":4}\n"
            "host emit korvo-download-progress {\"done\":4,\"total\":4}\n"
            "{\"filename\":\"notes.txt\",\"mime\":\"text/plain\",\"originalSize\":3145739,"
            "\"executable\":false}");
  EXPECT_EQ(read_file(inbox() / "notes.txt"), content);
  // The loopback server records no violations for either transfer.
  EXPECT_EQ(server_.violations(), std::vector<std::string>{});
}

TEST_F(TransferCommands, NoCompressSendsEveryChunkPlain) {
  write_file(dir_.path() / "t.txt", std::string(5000, 't'));
  for (const auto& [flag, compressed] :
       {std::pair{"true", false}, std::pair{"false", true}, std::pair{"null", true}}) {
    // Raw JSON is written here so that noCompress can be a bare boolean or null, which args()
    // cannot produce.
    const std::string call = R"({"path":")" + (dir_.path() / "t.txt").string() +
                             R"(","baseUrl":")" + server_.base_url() + R"(","noCompress":)" + flag +
                             "}";
    auto result = json::parse_json_value(answer("korvo_upload_file", call));
    ASSERT_TRUE(result && result->is_object()) << flag;
    EXPECT_EQ(result->find("compressed")->as_bool(), compressed) << flag;
  }
}

TEST_F(TransferCommands, ArgumentErrorsComeFirstInTheArgumentsOrder) {
  // baseUrl is read before noCompress, so its error wins even though it comes later in the JSON.
  const std::pair<std::string, std::string> upload_cases[] = {
      {"{}",
       "error: invalid args `path` for command `korvo_upload_file`: command "
       "korvo_upload_file missing required key path"},
      {R"({"path":"x","noCompress":"yes","baseUrl":7})",
       "error: invalid args `baseUrl` for command `korvo_upload_file`: invalid type: integer `7`, "
       "expected a string"},
      {R"({"path":"x","noCompress":"yes"})",
       "error: invalid args `noCompress` for command `korvo_upload_file`: invalid type: string "
       "\"yes\", expected a boolean"},
  };
  for (const auto& [call, expected] : upload_cases) {
    EXPECT_EQ(invoke("korvo_upload_file", call), expected) << call;
  }
  // Argument errors come before the key is parsed, so the bad socks5Proxy is reported although "k"
  // is no valid key.
  const std::pair<std::string, std::string> download_cases[] = {
      {R"({"fileKeyB64url":"k"})",
       "error: invalid args `boxId` for command `korvo_download_file`: "
       "command korvo_download_file missing required key boxId"},
      {R"({"boxId":"b","fileKeyB64url":null})",
       "error: invalid args `fileKeyB64url` for command `korvo_download_file`: invalid type: null, "
       "expected a string"},
      {R"({"boxId":"b","fileKeyB64url":"k","socks5Proxy":false})",
       "error: invalid args `socks5Proxy` for command `korvo_download_file`: invalid type: boolean "
       "`false`, expected a string"},
  };
  for (const auto& [call, expected] : download_cases) {
    EXPECT_EQ(invoke("korvo_download_file", call), expected) << call;
  }
  // No argument error reaches the server.
  EXPECT_EQ(server_.http().request_count(), 0u);
}

TEST_F(TransferCommands, KeyTextErrorsTouchNeitherServerNorFolders) {
  // 43 base64url characters decode to 32 bytes, the one accepted length: 43 × 6 = 258 bits, or 32
  // whole bytes.
  const std::string key43(43, 'A');
  // A padding sign and the non-url '+' fail decoding. The empty text and the 42- and 44-character
  // texts (31 and 33 bytes) fail the length check.
  const std::pair<std::string, std::string> cases[] = {
      {key43 + "=", "error: invalid fileKey base64url"},
      {"AAAA+AAA", "error: invalid fileKey base64url"},
      {"", "error: fileKey must be exactly 32 bytes"},
      {std::string(42, 'A'), "error: fileKey must be exactly 32 bytes"},
      {std::string(44, 'A'), "error: fileKey must be exactly 32 bytes"},
  };
  for (const auto& [key, expected] : cases) {
    EXPECT_EQ(
        invoke("korvo_download_file",
               args({{"boxId", "b"}, {"fileKeyB64url", key}, {"baseUrl", server_.base_url()}})),
        expected)
        << key;
  }
  EXPECT_EQ(server_.http().request_count(), 0u);
  // The key is parsed before the folder is chosen, so no Inbox or drive layout is made.
  EXPECT_FALSE(fs::exists(dir_.path() / "local"));
}

TEST_F(TransferCommands, InvalidProxyAfterTheInboxHasBeenMade) {
  // The client is built before the file is read, so the missing path never shows. The empty proxy
  // text counts as a given proxy, not an absent one, and fails.
  EXPECT_EQ(answer("korvo_upload_file", args({{"path", "/nonexistent"}, {"socks5Proxy", ""}})),
            "error: network error: invalid proxy: builder error");
  EXPECT_EQ(answer("korvo_download_file", args({{"boxId", "b"},
                                                {"fileKeyB64url", std::string(43, 'A')},
                                                {"destDir", "   "},
                                                {"socks5Proxy", "socks5://"}})),
            "error: network error: invalid proxy: builder error");
  EXPECT_TRUE(fs::is_directory(inbox()));
  // Making the drive layout also writes this text file beside the Inbox.
  EXPECT_TRUE(fs::exists(inbox().parent_path() / "README-KORVO.txt"));
}

TEST_F(TransferCommands, GivenFolderIsNeitherMadeNorCheckedBeforeTheManifest) {
  write_file(dir_.path() / "a.txt", "hello");
  auto uploaded = json::parse_json_value(
      answer("korvo_upload_file",
             args({{"path", (dir_.path() / "a.txt").string()}, {"baseUrl", server_.base_url()}})));
  ASSERT_TRUE(uploaded && uploaded->is_object());
  const std::string missing = (dir_.path() / "missing").string();
  EXPECT_EQ(answer("korvo_download_file",
                   args({{"boxId", uploaded->find("boxId")->as_string()},
                         {"fileKeyB64url", uploaded->find("fileKeyB64url")->as_string()},
                         {"destDir", missing},
                         {"baseUrl", server_.base_url()}})),
            "error: I/O error: No such file or directory (os error 2)");
  // Neither the missing folder nor the drive layout is created.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists(dir_.path() / "local"));
  // The manifest is read, then writing fails before any chunk is fetched.
  EXPECT_EQ(server_.request_count(BoxRoute::kReadManifest), 1u);
  EXPECT_EQ(server_.request_count(BoxRoute::kReadChunk), 0u);
}

TEST_F(TransferCommands, VerifiedChatOriginIsTheBaseWhenNoneIsGiven) {
  write_file(dir_.path() / "a.txt", "hello");
  // A verified configuration whose chat origin is the loopback server; the upload below gives no
  // baseUrl.
  state_.lock().slot() = verified_with_chat_origin(server_.base_url());
  auto uploaded = json::parse_json_value(
      answer("korvo_upload_file", args({{"path", (dir_.path() / "a.txt").string()}})));
  ASSERT_TRUE(uploaded && uploaded->is_object());
  // One stored chunk shows that the upload reached the server through the verified origin.
  EXPECT_EQ(server_.request_count(BoxRoute::kStoreChunk), 1u);
}

// Two boxes whose files are both named same.bin, downloaded into one folder at once: the second
// answers at once that the name is being written, and the first still writes its own bytes.
TEST_F(TransferCommands, DownloadOfANameBeingWrittenAnswersAtOnce) {
  fs::create_directories(dir_.path() / "a");
  fs::create_directories(dir_.path() / "b");
  // 3 MiB of 'a', so the answer's originalSize is 3145728 and the download reads more than one
  // chunk.
  const std::string content_a(3 * 1024 * 1024, 'a');
  write_file(dir_.path() / "a" / "same.bin", content_a);
  write_file(dir_.path() / "b" / "same.bin", "the other box");
  std::vector<std::string> download_args;
  std::vector<std::string> boxes;
  for (const char* from : {"a", "b"}) {
    auto uploaded = json::parse_json_value(
        answer("korvo_upload_file", args({{"path", (dir_.path() / from / "same.bin").string()},
                                          {"baseUrl", server_.base_url()}})));
    ASSERT_TRUE(uploaded && uploaded->is_object());
    boxes.push_back(uploaded->find("boxId")->as_string());
    // Both downloads target the same folder, into, which is made only after both uploads.
    download_args.push_back(args({{"boxId", boxes.back()},
                                  {"fileKeyB64url", uploaded->find("fileKeyB64url")->as_string()},
                                  {"destDir", (dir_.path() / "into").string()},
                                  {"baseUrl", server_.base_url()}}));
  }
  fs::create_directories(dir_.path() / "into");
  const auto chunks_read = [&](const std::string& box) {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) {
      count += request.route == BoxRoute::kReadChunk && request.box_id == box ? 1 : 0;
    }
    return count;
  };

  // The server holds chunk reads of the first box, keeping that download running.
  server_.hold_chunk_reads(boxes[0], 1);
  std::string first;
  // The first download runs on its own thread, because answer blocks until the command ends.
  std::thread running([&] { first = answer("korvo_download_file", download_args[0]); });
  // Two recorded chunk reads of the first box show it is past its manifest when the second starts;
  // the wait gives up after 30 seconds.
  ASSERT_TRUE(server_.wait_until([&] { return chunks_read(boxes[0]) == 2; }, 30s));
  // The second box's file has the same name, so its download answers with this error at once.
  EXPECT_EQ(answer("korvo_download_file", download_args[1]),
            "error: I/O error: partial file is in use by another download");
  // Releasing the held reads lets the first download finish and write its own bytes.
  server_.release_held_reads();
  running.join();
  EXPECT_EQ(first, R"({"filename":"same.bin","mime":"text/plain","originalSize":3145728,)"
                   R"("executable":false})");
  EXPECT_TRUE(read_file(dir_.path() / "into" / "same.bin") == content_a);
  // The second download read no chunk of its box.
  EXPECT_EQ(chunks_read(boxes[1]), 0u);
}

// Built-in origin with no verified configuration; given text wins exactly as it is, even empty or
// padded with spaces; a poisoned lock falls back to the built-in origin, while given text still
// wins.
TEST(ChooseBaseUrl, GivenThenVerifiedThenBuiltIn) {
  app::VerifiedBootstrapState state;
  EXPECT_EQ(choose_base_url(std::nullopt, state), kChatOrigin);
  EXPECT_EQ(choose_base_url(std::string(""), state), "");
  state.lock().slot() = verified_with_chat_origin("https://chat.example.test");
  EXPECT_EQ(choose_base_url(std::nullopt, state), "https://chat.example.test");
  EXPECT_EQ(choose_base_url(std::string(" http://given/ "), state), " http://given/ ");
  state.poison_for_testing();
  EXPECT_EQ(choose_base_url(std::nullopt, state), kChatOrigin);
  EXPECT_EQ(choose_base_url(std::string("http://given"), state), "http://given");
}

}  // namespace
}  // namespace korvo::transfer
