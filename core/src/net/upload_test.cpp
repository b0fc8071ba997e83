// The upload against the loopback box server: its limits, its compression choices, its manifest,
// how its chunk tasks run at once, the order of its progress events and failures, and a file that
// changes while it is being uploaded.
#include "net/upload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "container/container_format.h"
#include "net/first_pass.h"
#include "net/source_file.h"
#include "net/transfer_test_support.h"

namespace korvo::net {
namespace {

using korvo::testing::BoxRoute;
using korvo::testing::BoxStep;
using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1 << 20;

std::string error_text(const Result<UploadResult, ContainerError>& result) {
  return result ? std::string("<success>") : container_error_text(result.error());
}

// Polls `done` until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

using UploadTest = TransferTest;

TEST(UploadFileName, LastUsableComponentOrFallback) {
  const std::pair<const char*, const char*> cases[] = {
      {"/tmp/in/report.pdf", "report.pdf"},
      {"/tmp/in/report.pdf/", "report.pdf"},
      {"/tmp/in/./", "in"},
      {"/tmp/in/.", "in"},
      {"notes.txt", "notes.txt"},
      {"/tmp/in/..", "file_001"},
      {"/", "file_001"},
      {".", "file_001"},
      {"/tmp/in/a:b?.txt", "a_b_.txt"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(upload_file_name(path), name) << path;
}

TEST(RandomBoxId, TwentyFourBase64UrlCharacters) {
  const std::string a = random_box_id();
  const std::string b = random_box_id();
  EXPECT_EQ(a.size(), 24u);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(a, b);
}

TEST_F(UploadTest, RefusedBeforeAnyReadOrRequest) {
  // A sparse file one byte past 4096 MiB: refused from its size alone.
  const auto huge = dir_.path() / "huge.bin";
  write_file(huge, "");
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kMaxWriterPlaintext + 1)), 0);
  EXPECT_EQ(error_text(upload(huge)), "file too large: file needs 4097 chunks (max 4096)");

  EXPECT_EQ(error_text(upload(dir_.path() / "missing.txt")),
            "I/O error: No such file or directory (os error 2)");
  EXPECT_EQ(error_text(upload(folder("a folder"))), "I/O error: Is a directory (os error 21)");
  EXPECT_EQ(server_.http().request_count(), 0u);
}

TEST_F(UploadTest, EmptyFileIsOneFrameOfThirtyTwoBytes) {
  auto plain = upload(file("empty.txt", ""));
  ASSERT_TRUE(plain) << error_text(plain);
  EXPECT_EQ(plain->total_encrypted_size, 32u);
  EXPECT_FALSE(plain->compressed);
  EXPECT_EQ(server_.chunk(plain->box_id, 0).value_or("").size(), 32u);
  EXPECT_EQ(upload_events_.lines(), progress_lines(kUploadProgressEvent, 1));

  // Always stores gzip's member for empty input: 20 bytes more.
  auto gzipped = upload(file("empty2.txt", ""), CompressMode::Always);
  ASSERT_TRUE(gzipped) << error_text(gzipped);
  EXPECT_TRUE(gzipped->compressed);
  EXPECT_EQ(gzipped->total_encrypted_size, 52u);
}

TEST_F(UploadTest, ChunkZeroDecidesCompressionForTheWholeFile) {
  struct Case {
    const char* name;
    std::string content;
    bool compressed;
  };
  const std::string png_signature("\x89PNG\r\n\x1a\n", 8);
  const Case cases[] = {
      // A gzip member is at least 20 bytes: nothing that short shrinks.
      {"twenty", std::string(20, 'a'), false},
      {"forty", std::string(40, 'a'), true},
      // Already compressed by its type, however well it would shrink.
      {"image.txt", png_signature + text_content(kMiB), false},
      // Chunk 0 shrinks too little: stored plain in full, although what follows shrinks well.
      {"random_then_text", random_content(kMiB) + text_content(kMiB), false},
      // Chunk 0 shrinks well: every chunk is compressed, also one that grows.
      {"text_then_random", text_content(kMiB) + random_content(kMiB), true},
  };
  for (const auto& c : cases) {
    auto uploaded = upload(file(c.name, c.content));
    ASSERT_TRUE(uploaded) << c.name << ": " << error_text(uploaded);
    EXPECT_EQ(uploaded->compressed, c.compressed) << c.name;
  }
  // The random chunk of the last file grew when compressed, and was sent so.
  const std::string last_box = server_.requests().back().box_id;
  EXPECT_GT(server_.chunk(last_box, 1).value_or("").size(), kMiB + kFrameOverhead);
  EXPECT_EQ(server_.violations(), std::vector<std::string>{});
}

// Each buffer of the first pass and of the chunk tasks serves chunk after chunk: a frame stays the
// one the manifest announced (which the server checks) after a longer chunk, or a longer gzip
// member, went through the same buffer.
TEST_F(UploadTest, BuffersServingManyChunksGiveTheAnnouncedFrames) {
  struct Case {
    const char* name;
    std::string content;  // past two windows of the first pass, its last chunk 5 bytes long
    bool compressed;
  };
  const Case cases[] = {
      {"text.log", text_content(20 * kMiB + 5), true},
      {"random.bin", random_content(20 * kMiB + 5), false},
  };
  for (const auto& c : cases) {
    auto uploaded = upload(file(c.name, c.content));
    ASSERT_TRUE(uploaded) << c.name << ": " << error_text(uploaded);
    EXPECT_EQ(uploaded->compressed, c.compressed) << c.name;
    EXPECT_EQ(uploaded->chunk_count, 21u) << c.name;
  }
  EXPECT_EQ(server_.chunk(server_.requests().back().box_id, 20).value_or("").size(),
            5 + kFrameOverhead);
  EXPECT_EQ(server_.violations(), std::vector<std::string>{});
}

TEST_F(UploadTest, ManifestIsSentOnceAndOnlyA2xxLetsTheChunksGo) {
  struct Case {
    BoxStep step;
    std::string failure;  // empty: the upload succeeds
  };
  const Case cases[] = {
      {BoxStep::status(409), "network error: manifest HTTP 409 Conflict"},
      {BoxStep::status(503), "network error: manifest HTTP 503 Service Unavailable"},
      {BoxStep::status(302), "network error: manifest HTTP 302 Found"},
      {BoxStep::no_answer(), "network error: error sending request for url ("},
      {BoxStep{true, [](korvo::testing::ServerReply& reply) { reply.status = 204; }}, ""},
  };
  for (const auto& c : cases) {
    server_.script(BoxRoute::kStoreManifest, {c.step});
    const auto manifests = server_.request_count(BoxRoute::kStoreManifest);
    const auto chunks = server_.request_count(BoxRoute::kStoreChunk);
    auto uploaded = upload(file("two_chunks.bin", random_content(kMiB + 5)));
    EXPECT_EQ(server_.request_count(BoxRoute::kStoreManifest), manifests + 1);
    if (c.failure.empty()) {
      EXPECT_TRUE(uploaded) << error_text(uploaded);
      EXPECT_EQ(server_.request_count(BoxRoute::kStoreChunk), chunks + 2);
    } else {
      EXPECT_TRUE(error_text(uploaded).starts_with(c.failure)) << error_text(uploaded);
      EXPECT_EQ(server_.request_count(BoxRoute::kStoreChunk), chunks);
    }
  }
}

TEST_F(UploadTest, ChunkTasksRunAtMostMinOfAllowedAndSixAtOnce) {
  const std::pair<std::size_t, std::size_t> cases[] = {{4, 4}, {0, 1}, {2, 2}, {9, 6}};
  for (const auto& [allowed, at_once] : cases) {
    korvo::testing::BoxServer server;
    // The first chunks wait, for a while at most, until as many as may run are in flight; one
    // more would arrive meanwhile if the limit were not kept.
    const std::size_t target = at_once;
    server.on_chunk_upload([&server, target](std::uint64_t index) {
      if (index >= target) return;
      eventually([&] { return server.chunk_uploads_in_flight() >= target; }, 2s);
      std::this_thread::sleep_for(20ms);
    });
    auto uploaded =
        upload_file(client_for(server.base_url()), file("eight.bin", random_content(8 * kMiB)),
                    CompressMode::Never, allowed, upload_events_.emitter(), runtime_);
    ASSERT_TRUE(uploaded) << error_text(uploaded);
    EXPECT_EQ(server.max_chunk_uploads_in_flight(), at_once) << "allowed " << allowed;
  }
}

TEST_F(UploadTest, ProgressComesInChunkOrderWhateverOrderTheChunksFinish) {
  std::vector<std::string> events_while_held;
  server_.on_chunk_upload([&](std::uint64_t index) {
    if (index != 0) return;
    // Chunk 0 is held until every other chunk has been stored.
    eventually([&] { return server_.request_count(BoxRoute::kStoreChunk) == 6; });
    std::this_thread::sleep_for(50ms);
    events_while_held = upload_events_.lines();
  });
  auto uploaded = upload(file("six.bin", random_content(6 * kMiB)), CompressMode::Never);
  ASSERT_TRUE(uploaded) << error_text(uploaded);
  EXPECT_EQ(events_while_held, std::vector<std::string>{});
  EXPECT_EQ(upload_events_.lines(), progress_lines(kUploadProgressEvent, 6));
}

TEST_F(UploadTest, NoProgressBeforeTheLastChunkTaskHasStarted) {
  // Six chunks, four at a time: the last task starts only once two have ended. Chunks 1 to 4 are
  // held after chunk 0 has been stored, so chunk 0's result is in but the last task cannot start.
  std::vector<std::string> events_while_held;
  std::atomic<bool> looked{false};
  server_.on_chunk_upload([&](std::uint64_t index) {
    if (index == 0 || index == 5) return;
    if (index != 4) {
      eventually([&] { return looked.load(); });
      return;
    }
    // Chunk 4's task started once chunk 0 had ended; chunk 5's cannot start yet.
    std::this_thread::sleep_for(100ms);
    events_while_held = upload_events_.lines();
    looked = true;
  });
  auto uploaded = upload(file("six.bin", random_content(6 * kMiB)), CompressMode::Never);
  ASSERT_TRUE(uploaded) << error_text(uploaded);
  EXPECT_EQ(events_while_held, std::vector<std::string>{});
  EXPECT_EQ(upload_events_.lines(), progress_lines(kUploadProgressEvent, 6));
}

TEST_F(UploadTest, FailedChunkIsReportedAfterTheLowerOnesAndLaterOnesAreStillSent) {
  server_.script_chunk(BoxRoute::kStoreChunk, 2, {BoxStep::status(404)});
  auto uploaded = upload(file("five.bin", random_content(5 * kMiB)), CompressMode::Never);
  EXPECT_EQ(error_text(uploaded), "network error: chunk #2 HTTP 404 Not Found");
  EXPECT_EQ(upload_events_.lines(),
            (std::vector<std::string>{progress_lines(kUploadProgressEvent, 5)[0],
                                      progress_lines(kUploadProgressEvent, 5)[1]}));
  // Tasks already started are not cancelled, and chunk 4's task starts all the same.
  EXPECT_TRUE(server_.wait_until(
      [&] {
        return server_.request_count(BoxRoute::kStoreChunk, 3) == 1 &&
               server_.request_count(BoxRoute::kStoreChunk, 4) == 1;
      },
      5s));
}

TEST_F(UploadTest, LowestFailingChunkWinsEvenWhenItFailsLast) {
  server_.script_chunk(BoxRoute::kStoreChunk, 1, {BoxStep::status(400)});
  server_.script_chunk(BoxRoute::kStoreChunk, 3, {BoxStep::status(403)});
  server_.on_chunk_upload([&](std::uint64_t index) {
    if (index == 1) {
      eventually([&] { return server_.request_count(BoxRoute::kStoreChunk, 3) == 1; });
      std::this_thread::sleep_for(50ms);
    }
  });
  auto uploaded = upload(file("five.bin", random_content(5 * kMiB)), CompressMode::Never);
  EXPECT_EQ(error_text(uploaded), "network error: chunk #1 HTTP 400 Bad Request");
  EXPECT_EQ(upload_events_.lines(),
            std::vector<std::string>{progress_lines(kUploadProgressEvent, 5)[0]});
}

// Only a regular file is read: anything else at the path is refused at once with an I/O error,
// never waited for. Each upload runs on a thread of its own and is given a generous time to
// answer; one that still waits after it fails the test, and a FIFO at its path then gets writers
// until the upload lets go, so that the suite goes on.
class UploadSourceKindTest : public UploadTest {
 protected:
  std::string bounded_upload(const std::filesystem::path& path) {
    auto answer = std::async(std::launch::async, [&] { return error_text(upload(path)); });
    if (answer.wait_for(30s) == std::future_status::ready) return answer.get();
    ADD_FAILURE() << path << ": the upload still waits after 30 s";
    while (answer.wait_for(100ms) != std::future_status::ready) {
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
    return answer.get();
  }

  std::filesystem::path fifo(const std::string& name) {
    const auto path = dir_.path() / name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    return path;
  }
};

TEST_F(UploadSourceKindTest, WhatIsNotARegularFileIsRefusedAtOnceBeforeAnyRequest) {
  // A socket bound to a path, listened on: opening it fails by itself.
  const auto socket_path = dir_.path() / "socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);

  const std::pair<std::filesystem::path, const char*> cases[] = {
      {fifo("pipe"), "I/O error: Invalid argument (os error 22)"},
      {"/dev/null", "I/O error: Invalid argument (os error 22)"},  // no longer an empty file
      {"/dev/zero", "I/O error: Invalid argument (os error 22)"},  // whose size says 0
      {socket_path, "I/O error: No such device or address (os error 6)"},
  };
  for (const auto& [path, failure] : cases) EXPECT_EQ(bounded_upload(path), failure) << path;
  EXPECT_EQ(server_.http().request_count(), 0u);
  ::close(listener);
}

// Each chunk task opens the file again: a FIFO put at the path between the passes is refused too.
TEST_F(UploadSourceKindTest, FifoPutInPlaceBetweenThePassesIsRefusedBeforeItsChunkIsSent) {
  const auto path = file("three.bin", random_content(3 * kMiB));
  const auto pipe = fifo("pipe");
  server_.script(
      BoxRoute::kStoreManifest,
      {BoxStep{true, [&](korvo::testing::ServerReply&) { std::filesystem::rename(pipe, path); }}});
  EXPECT_EQ(bounded_upload(path), "I/O error: Invalid argument (os error 22)");
  EXPECT_EQ(server_.request_count(BoxRoute::kStoreManifest), 1u);
  EXPECT_EQ(server_.request_count(BoxRoute::kStoreChunk), 0u);
}

// Another program that holds a lease on the file (the vault watcher while it seals a dropped file)
// makes the upload wait until it lets go, as any reader of the file would, rather than fail.
TEST_F(UploadSourceKindTest, AFileUnderALeaseIsUploadedOnceTheLeaseIsGivenUp) {
  const auto path = file("leased.bin", random_content(kMiB + 5));
  // The break of the lease below signals this very process.
  struct sigaction ignore {};
  struct sigaction kept {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGIO, &ignore, &kept), 0);
  const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::fcntl(holder, F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);
  auto answer = std::async(std::launch::async, [&] { return error_text(upload(path)); });
  // The upload's open breaks the lease: the holder is then asked to give it up.
  EXPECT_TRUE(eventually([&] { return ::fcntl(holder, F_GETLEASE) != F_WRLCK; }, 30s));
  ASSERT_EQ(::fcntl(holder, F_SETLEASE, F_UNLCK), 0);
  ::close(holder);
  EXPECT_EQ(answer.get(), "<success>");
  ::sigaction(SIGIO, &kept, nullptr);
}

// A file that changes after its size was taken must not give a share token for a box that
// nobody can download.
TEST_F(UploadTest, FileChangedBeforeTheFirstPassReadsItFails) {
  struct Case {
    const char* name;
    std::size_t actual;  // the file's length when it is read
    std::uint64_t size;  // what the size query said
  };
  const Case cases[] = {
      {"a middle chunk is short", kMiB + 10, 3 * kMiB},
      {"the last chunk is short", 2 * kMiB + 10, 2 * kMiB + 20},
      {"the last chunk is longer", 2 * kMiB + 20, 2 * kMiB + 10},
      {"an empty file grew", 5, 0},
  };
  for (const auto& c : cases) {
    const auto path = file("changing.bin", random_content(c.actual));
    auto source = SourceFile::open(path);
    ASSERT_TRUE(source);
    const FileKey key = generate_file_key();
    const std::uint64_t count = c.size == 0 ? 1 : (c.size + kMiB - 1) / kMiB;
    auto pass = run_first_pass(*source, c.size, count, CompressMode::Never, key, runtime_);
    ASSERT_FALSE(pass) << c.name;
    EXPECT_EQ(container_error_text(pass.error()),
              "I/O error: file changed while it was being uploaded")
        << c.name;
  }
}

TEST_F(UploadTest, FileChangedBetweenThePassesFailsBeforeItsChunkIsSent) {
  struct Case {
    const char* name;
    std::string after;  // the file's content once the manifest has been accepted
  };
  const std::string before = random_content(3 * kMiB);
  std::string rewritten = before;
  rewritten[2 * kMiB + 7] ^= 0x20;
  const Case cases[] = {
      {"a byte of chunk 2 changed", rewritten},
      {"cut short in chunk 2", before.substr(0, 2 * kMiB + 100)},
  };
  for (const auto& c : cases) {
    const auto path = file("changing.bin", before);
    const auto chunks_before = server_.request_count(BoxRoute::kStoreChunk, 2);
    // Rewritten while the manifest is answered, before any chunk task reads it.
    server_.script(
        BoxRoute::kStoreManifest,
        {BoxStep{true, [&](korvo::testing::ServerReply&) { write_file(path, c.after); }}});

    auto uploaded = upload(path, CompressMode::Never);
    EXPECT_EQ(error_text(uploaded), "I/O error: file changed while it was being uploaded")
        << c.name;
    EXPECT_EQ(server_.request_count(BoxRoute::kStoreChunk, 2), chunks_before) << c.name;
  }
  EXPECT_EQ(server_.violations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvo::net
