// The download against the loopback box server, failure by failure: what it answers and what it
// leaves in the folder.
#include "net/download.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/posix_file.h"
#include "container/container_writer.h"
#include "net/box_manifest.h"
#include "net/transfer_test_support.h"

namespace korvo::net {
namespace {

using korvo::testing::BoxRoute;
using korvo::testing::BoxStep;
using korvo::testing::ServerFault;
using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1 << 20;
constexpr char kBox[] = "box-under-test";

std::string text_of(ByteView bytes) { return std::string(as_text(bytes)); }

std::string error_text(const Result<DownloadResult, ContainerError>& result) {
  return result ? std::string("<success>") : container_error_text(result.error());
}

// Every request on a fresh connection: libcurl silently sends a request again when a reused
// connection closes without an answer, which would hide a request that got none.
class DownloadTest : public TransferTest {
 protected:
  DownloadTest()
      : TransferTest(korvo::testing::BoxServer::Options{nullptr, /*fresh_connections=*/true}) {}

  // Seals `content` as `name` and puts it into the server as box `box`.
  void put(std::string_view content, std::string_view name, const std::string& box = kBox) {
    auto sealed = encrypt_file_with_key(key_, as_bytes(content), name);
    ASSERT_TRUE(sealed) << container_error_text(sealed.error());
    put_container(*sealed, text_of(sealed->sealed_inner_header()), box);
  }

  void put_container(const EncryptedContainer& c, const std::string& sealed_inner_header,
                     const std::string& box = kBox) {
    std::vector<std::string> frames;
    for (std::size_t i = 0; i < c.frame_count(); ++i) frames.push_back(text_of(c.frame(i)));
    server_.put_box(box, base64_encode(c.outer_header()),
                    base64_encode(as_bytes(sealed_inner_header)), std::move(frames));
  }

  Result<DownloadResult, ContainerError> fetch(std::chrono::milliseconds timeout = 10s,
                                               const std::string& box = kBox) {
    return download_file(client(std::nullopt, timeout), box, key_, inbox_,
                         download_events_.emitter(), runtime_);
  }

  // Starts the download of `box` as a task of its own.
  JoinHandle<Result<DownloadResult, ContainerError>> start(const std::string& box) {
    return runtime_.spawn([this, box] { return fetch(10s, box); });
  }

  // Chunk requests that the server saw for `box`.
  std::size_t chunk_requests(const std::string& box) const {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) {
      count += request.route == BoxRoute::kReadChunk && request.box_id == box ? 1 : 0;
    }
    return count;
  }

  // The names left in the folder.
  std::vector<std::string> left() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(inbox_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  FileKey key_ = generate_file_key();
  std::filesystem::path inbox_ = folder("inbox");
};

TEST_F(DownloadTest, WritesTheCheckedFileAndReplacesOneOfTheSameName) {
  const std::string content = text_content(3 * kMiB - 5);
  put(content, "notes.txt");
  write_file(inbox_ / "notes.txt", "an older file of that name");

  auto got = fetch();
  ASSERT_TRUE(got) << error_text(got);
  EXPECT_EQ(download_result_json(*got),
            R"({"filename":"notes.txt","mime":"text/plain","originalSize":3145723,)"
            R"("executable":false})");
  EXPECT_EQ(read_file(inbox_ / "notes.txt"), content);
  EXPECT_EQ(left(), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(download_events_.lines(), progress_lines(kDownloadProgressEvent, 3));
  EXPECT_EQ(server_.violations(), std::vector<std::string>{});
}

TEST_F(DownloadTest, ResultDescribesWhatArrived) {
  struct Case {
    const char* stored_name;
    std::string content;
    const char* json;
  };
  const Case cases[] = {
      {"empty.txt", "",
       R"({"filename":"empty.txt","mime":"application/octet-stream","originalSize":0,)"
       R"("executable":false})"},
      {"report.pdf.exe", "just text",
       R"({"filename":"report.pdf.exe","mime":"text/plain","originalSize":9,"executable":true})"},
      {"holiday.jpg", std::string("MZ\x90\0", 4),
       R"({"filename":"holiday.jpg","mime":"application/x-msdownload","originalSize":4,)"
       R"("executable":true})"},
      {"../../etc/passwd", "root:x:0:0",
       R"({"filename":"passwd","mime":"text/plain","originalSize":10,"executable":false})"},
  };
  for (const auto& c : cases) {
    put(c.content, c.stored_name);
    auto got = fetch();
    ASSERT_TRUE(got) << c.stored_name << ": " << error_text(got);
    EXPECT_EQ(download_result_json(*got), c.json);
    EXPECT_EQ(read_file(inbox_ / got->filename), c.content);
  }
}

TEST_F(DownloadTest, ManifestFailuresLeaveNothing) {
  struct Case {
    const char* name;
    BoxStep step;
    std::string answer;  // a prefix of the error text
  };
  const Case cases[] = {
      {"not found", BoxStep::status(404), "network error: manifest HTTP 404 Not Found"},
      {"unregistered status", BoxStep::status(599),
       "network error: manifest HTTP 599 <unknown status code>"},
      {"no answer", BoxStep::no_answer(), "network error: error sending request for url ("},
      {"cut body", BoxStep::fault(ServerFault::kCloseMidBody),
       "network error: request or response body error"},
      {"larger than any manifest", BoxStep::body(std::string(kMaxManifestAnswerBytes + 1, ' ')),
       "network error: request or response body error"},
      {"empty object", BoxStep::body("{}"), "network error: error decoding response body"},
      {"trailing text", BoxStep::body(R"({"outerHeaderBase64":"","encryptedManifestBase64":""}x)"),
       "network error: error decoding response body"},
      {"member twice",
       BoxStep::body(
           R"({"outerHeaderBase64":"","outerHeaderBase64":"","encryptedManifestBase64":""})"),
       "network error: error decoding response body"},
      {"not a string", BoxStep::body(R"({"outerHeaderBase64":1,"encryptedManifestBase64":""})"),
       "network error: error decoding response body"},
      {"array of one", BoxStep::body(R"([""])"), "network error: error decoding response body"},
      {"outer not Base64",
       BoxStep::body(R"({"outerHeaderBase64":"S09SVk8","encryptedManifestBase64":""})"),
       "invalid header: bad outer base64"},
      {"inner not Base64",
       BoxStep::body(R"({"outerHeaderBase64":"","encryptedManifestBase64":" AAAA"})"),
       "invalid header: bad inner base64"},
  };
  put("hello", "hello.txt");
  for (const auto& c : cases) {
    server_.script(BoxRoute::kReadManifest, {c.step});
    const auto result = fetch();
    EXPECT_TRUE(error_text(result).starts_with(c.answer)) << c.name << ": " << error_text(result);
    EXPECT_EQ(left(), std::vector<std::string>{}) << c.name;
  }
  EXPECT_EQ(server_.request_count(BoxRoute::kReadChunk), 0u);
}

TEST_F(DownloadTest, ManifestInItsOtherAcceptedForms) {
  auto sealed = encrypt_file_with_key(key_, as_bytes("hello"), "hello.txt");
  ASSERT_TRUE(sealed);
  put_container(*sealed, text_of(sealed->sealed_inner_header()));
  const std::string outer = base64_encode(sealed->outer_header());
  const std::string inner = base64_encode(sealed->sealed_inner_header());
  const std::string bodies[] = {
      R"({"note":{"deep":[1,{"x":null}]},"outerHeaderBase64":")" + outer +
          R"(","encryptedManifestBase64":")" + inner + R"(","note":2} )",
      R"([")" + outer + R"(",")" + inner + R"("])",
  };
  for (const auto& body : bodies) {
    server_.script(BoxRoute::kReadManifest, {BoxStep::body(body)});
    auto got = fetch();
    EXPECT_TRUE(got) << body.substr(0, 40) << ": " << error_text(got);
  }
}

TEST_F(DownloadTest, InnerHeaderThatDoesNotOpenLeavesNothing) {
  put("hello", "hello.txt");
  key_ = generate_file_key();  // not the key the box was sealed with
  EXPECT_EQ(error_text(fetch()), "inner header authentication failed");
  EXPECT_EQ(left(), std::vector<std::string>{});
  EXPECT_EQ(server_.request_count(BoxRoute::kReadChunk), 0u);
}

TEST_F(DownloadTest, PartialFileThatCannotBeCreated) {
  struct Case {
    const char* name;
    std::string stored_name;
    std::filesystem::path folder;
    std::string answer;
  };
  write_file(dir_.path() / "plain-file", "not a folder");
  const Case cases[] = {
      {"missing folder", "a.txt", dir_.path() / "missing",
       "I/O error: No such file or directory (os error 2)"},
      {"file in place of the folder", "a.txt", dir_.path() / "plain-file",
       "I/O error: Not a directory (os error 20)"},
      // 250 bytes fit a name, 261 with ".korvo.part" do not.
      {"name too long with the suffix", std::string(246, 'n') + ".txt", inbox_,
       "I/O error: File name too long (os error 36)"},
  };
  for (const auto& c : cases) {
    auto sealed = encrypt_file_with_key(key_, as_bytes("content"), c.stored_name);
    ASSERT_TRUE(sealed);
    put_container(*sealed, text_of(sealed->sealed_inner_header()));
    auto got = download_file(client(), kBox, key_, c.folder, download_events_.emitter(), runtime_);
    EXPECT_EQ(error_text(got), c.answer) << c.name;
  }
  EXPECT_EQ(left(), std::vector<std::string>{});
  EXPECT_EQ(server_.request_count(BoxRoute::kReadChunk), 0u);
}

TEST_F(DownloadTest, LinkPlantedUnderThePartialNameIsNotFollowed) {
  const auto victim = dir_.path() / "victim.txt";
  write_file(victim, "must survive");
  std::filesystem::create_symlink(victim, inbox_ / "a.txt.korvo.part");
  put("payload", "a.txt");

  EXPECT_EQ(error_text(fetch()), "I/O error: Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(victim), "must survive");
  EXPECT_TRUE(std::filesystem::is_symlink(inbox_ / "a.txt.korvo.part"));
  EXPECT_FALSE(std::filesystem::exists(inbox_ / "a.txt"));
  EXPECT_EQ(server_.request_count(BoxRoute::kReadChunk), 0u);
}

TEST_F(DownloadTest, ChunkFailuresRemoveThePartialFile) {
  struct Case {
    const char* name;
    std::uint64_t chunk;
    BoxStep step;
    std::string answer;  // a prefix of the error text
  };
  const Case cases[] = {
      {"chunk 0 gone", 0, BoxStep::status(410), "chunk 0 corrupted on server (410)"},
      {"chunk 2 gone", 2, BoxStep::status(410), "chunk 2 corrupted on server (410)"},
      {"server error", 1, BoxStep::status(500),
       "network error: chunk #1 HTTP 500 Internal Server Error"},
      {"last chunk not answered", 2, BoxStep::no_answer(),
       "network error: error sending request for url ("},
      {"body cut", 1, BoxStep::fault(ServerFault::kCloseMidBody),
       "network error: request or response body error"},
      {"frame tampered", 1, BoxStep::tampered(100), "chunk 1 ciphertext hash mismatch"},
      // Read no further than one byte past the frame, so the decoder sees a frame too long.
      {"frame far too long", 1, BoxStep::oversized(8 * kMiB), "chunk 1 frame size invalid"},
      {"frame one byte too long", 1, BoxStep::oversized(1), "chunk 1 frame size invalid"},
      {"frame cut short", 1, BoxStep::body("short"), "chunk 1 frame size invalid"},
  };
  put(random_content(3 * kMiB - 1), "three.bin");
  for (const auto& c : cases) {
    server_.script_chunk(BoxRoute::kReadChunk, c.chunk, {c.step});
    const auto result = fetch();
    EXPECT_TRUE(error_text(result).starts_with(c.answer)) << c.name << ": " << error_text(result);
    EXPECT_EQ(left(), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(DownloadTest, StalledAnswersEndAtTheTimeLimit) {
  put(random_content(2 * kMiB), "two.bin");
  const std::pair<ServerFault, const char*> cases[] = {
      {ServerFault::kStallBeforeHead, "network error: error sending request for url ("},
      {ServerFault::kStallMidBody, "network error: request or response body error"},
  };
  for (const auto& [fault, answer] : cases) {
    server_.script_chunk(BoxRoute::kReadChunk, 1, {BoxStep::fault(fault)});
    // The limit also covers chunk 0, which a loaded machine took longer than 300 ms to fetch.
    const auto result = fetch(3s);
    EXPECT_TRUE(error_text(result).starts_with(answer)) << error_text(result);
    EXPECT_EQ(left(), std::vector<std::string>{});
  }
  // A slow body that arrives whole within the limit is fine.
  server_.script_chunk(BoxRoute::kReadChunk, 1, {BoxStep::slow(4, 20ms)});
  EXPECT_TRUE(fetch(5s));
}

TEST_F(DownloadTest, RootHashMismatchAfterTheLastEventRemovesThePartialFile) {
  auto sealed = encrypt_file_with_key(key_, as_bytes(random_content(3 * kMiB)), "three.bin");
  ASSERT_TRUE(sealed);
  // The same frames under a header that names another root hash.
  InnerHeader header = sealed->header();
  header.file_root_hash = std::string(64, '0');
  OuterHeaderBytes outer{};
  std::copy_n(sealed->outer_header().begin(), outer.size(), outer.begin());
  auto resealed = seal_inner_header(key_, outer, header);
  ASSERT_TRUE(resealed);
  put_container(*sealed, text_of(*resealed));

  EXPECT_EQ(error_text(fetch()), "reassembled file does not match fileRootHash");
  EXPECT_EQ(download_events_.lines(), progress_lines(kDownloadProgressEvent, 3));
  EXPECT_EQ(left(), std::vector<std::string>{});
}

TEST_F(DownloadTest, RenameOntoAFolderKeepsTheCompletePartialFile) {
  const std::string content = random_content(kMiB + 3);
  put(content, "taken");
  std::filesystem::create_directory(inbox_ / "taken");
  EXPECT_EQ(error_text(fetch()), "I/O error: Is a directory (os error 21)");
  EXPECT_EQ(read_file(inbox_ / "taken.korvo.part"), content);
}

// A write that fails while the next chunk is requested surfaces at the next write or at the wait
// for the last one. The file-size limit makes writes past 1.5 MiB fail with EFBIG.
TEST_F(DownloadTest, WriteFailureSurfacesAndRemovesThePartialFile) {
  put(random_content(3 * kMiB), "big.bin");
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = kMiB + kMiB / 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const auto result = fetch();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(error_text(result), "I/O error: File too large (os error 27)");
  EXPECT_EQ(left(), std::vector<std::string>{});
}

TEST_F(DownloadTest, PartialFileLeftByAnEarlierRunIsCutAndWrittenAnew) {
  write_file(inbox_ / "doc.txt.korvo.part", std::string(3 * kMiB, 'z'));
  put("fresh", "doc.txt");
  ASSERT_TRUE(fetch());
  EXPECT_EQ(read_file(inbox_ / "doc.txt"), "fresh");
  EXPECT_EQ(left(), std::vector<std::string>{"doc.txt"});
}

// The next frame is asked for only once this one has passed its checks: a frame that fails ends
// the download there, and the request for the chunk after it (which would stall) is never sent.
TEST_F(DownloadTest, FrameThatFailsEndsTheDownloadBeforeTheNextRequest) {
  put(random_content(3 * kMiB), "three.bin");
  for (const std::uint64_t failing : {0u, 1u}) {
    server_.script_chunk(BoxRoute::kReadChunk, failing, {BoxStep::tampered(100)});
    server_.script_chunk(BoxRoute::kReadChunk, failing + 1,
                         {BoxStep::fault(ServerFault::kStallBeforeHead)});
    const std::size_t asked_before = server_.request_count(BoxRoute::kReadChunk, failing + 1);
    EXPECT_EQ(error_text(fetch()),
              "chunk " + std::to_string(failing) + " ciphertext hash mismatch");
    EXPECT_EQ(server_.request_count(BoxRoute::kReadChunk, failing + 1), asked_before) << failing;
    EXPECT_EQ(left(), std::vector<std::string>{});
  }
}

TEST_F(DownloadTest, BoxIdentifierStaysOneSegmentOfThePath) {
  const std::string box = "x/../../other";
  put("content", "c.txt", box);
  auto got = fetch(10s, box);
  ASSERT_TRUE(got) << error_text(got);
  EXPECT_EQ(read_file(inbox_ / "c.txt"), "content");
  for (const auto& request : server_.http().requests()) {
    EXPECT_TRUE(request.target.starts_with("/api/box/x%2F..%2F..%2Fother/")) << request.target;
  }
  EXPECT_EQ(server_.violations(), std::vector<std::string>{});
}

// ---- downloads beside each other into one folder ----

// Box C's file is named like box A's partial file. While A runs (held at its chunk 1), C is
// downloaded and renamed onto that name: A must not pass C's file off as its own.
TEST_F(DownloadTest, FileNamedLikeTheirPartialFileFailsTheRunningDownload) {
  const std::string a = random_content(3 * kMiB, 1);
  const std::string c = "the thirty-four bytes of box C...\n";
  put(a, "same.bin", "box-a");
  put(c, "same.bin.korvo.part", "box-c");
  server_.hold_chunk_reads("box-a", 1);
  auto first = start("box-a");
  ASSERT_TRUE(server_.wait_until([&] { return chunk_requests("box-a") == 2; }, 30s));

  auto second = fetch(10s, "box-c");
  server_.release_held_reads();
  auto got_a = first.join();
  ASSERT_TRUE(got_a);
  ASSERT_TRUE(second) << error_text(second);
  EXPECT_EQ(second->filename, "same.bin.korvo.part");
  EXPECT_EQ(error_text(*got_a), "I/O error: partial file was replaced before its rename");
  EXPECT_EQ(read_file(inbox_ / "same.bin.korvo.part"), c);
  EXPECT_EQ(left(), std::vector<std::string>{"same.bin.korvo.part"});
}

// Two boxes whose files are both named same.bin: while the first is written, the second fails at
// once and touches nothing; once the first has ended, the name is free again.
TEST_F(DownloadTest, SecondDownloadOfANameBeingWrittenFailsAtOnce) {
  const std::string a = random_content(3 * kMiB, 1);
  const std::string b = random_content(2 * kMiB, 2);
  put(a, "same.bin", "box-a");
  put(b, "same.bin", "box-b");
  server_.hold_chunk_reads("box-a", 1);
  auto first = start("box-a");
  ASSERT_TRUE(server_.wait_until([&] { return chunk_requests("box-a") == 2; }, 30s));

  EXPECT_EQ(error_text(fetch(10s, "box-b")),
            "I/O error: partial file is in use by another download");
  EXPECT_EQ(chunk_requests("box-b"), 0u);
  server_.release_held_reads();
  auto got_a = first.join();
  ASSERT_TRUE(got_a);
  EXPECT_TRUE(*got_a) << error_text(*got_a);
  EXPECT_TRUE(read_file(inbox_ / "same.bin") == a);
  EXPECT_EQ(left(), std::vector<std::string>{"same.bin"});

  EXPECT_TRUE(fetch(10s, "box-b"));
  EXPECT_TRUE(read_file(inbox_ / "same.bin") == b);
}

// A FIFO, with or without a reader, a device or a folder under the partial name: refused at once,
// and left as it was. The download runs as a task so that a hang fails the test instead of
// blocking it.
TEST_F(DownloadTest, PartialNameThatHoldsNoRegularFileIsRefusedAtOnce) {
  const auto partial = inbox_ / "a.txt.korvo.part";
  const auto make_fifo = [&] { ASSERT_EQ(::mkfifo(partial.c_str(), 0600), 0); };
  const std::string not_regular = "I/O error: partial file name does not hold a regular file";
  struct Case {
    const char* name;
    std::function<void()> make;
    bool reader;
    std::string answer;
  };
  std::vector<Case> cases = {
      {"FIFO", make_fifo, false, not_regular},
      {"FIFO with a reader", make_fifo, true, not_regular},
      {"folder", [&] { std::filesystem::create_directory(partial); }, false,
       "I/O error: Is a directory (os error 21)"},
  };
  if (::geteuid() == 0) {  // making a device node takes root, which CI has
    cases.push_back({"device (the null device's numbers)",
                     [&] { ASSERT_EQ(::mknod(partial.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); },
                     false, not_regular});
  }
  const auto old_handler = signal(SIGPIPE, SIG_IGN);  // a FIFO whose reader has gone
  put("payload", "a.txt");
  for (const auto& c : cases) {
    c.make();
    OwnedFd reader(c.reader ? ::open(partial.c_str(), O_RDONLY | O_NONBLOCK) : -1);
    const auto status = std::filesystem::symlink_status(partial).type();
    auto task = runtime_.spawn([this] { return fetch(); });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!task.is_finished() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    if (!task.is_finished()) {
      ADD_FAILURE() << c.name << ": the download hangs";
      reader.reset();
      OwnedFd unblock(::open(partial.c_str(), O_RDONLY | O_NONBLOCK));
    }
    auto got = task.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(error_text(*got), c.answer) << c.name;
    EXPECT_EQ(std::filesystem::symlink_status(partial).type(), status) << c.name;
    EXPECT_EQ(left(), std::vector<std::string>{"a.txt.korvo.part"}) << c.name;
    reader.reset();
    std::filesystem::remove(partial);
  }
  signal(SIGPIPE, old_handler);
  EXPECT_EQ(server_.request_count(BoxRoute::kReadChunk), 0u);
}

}  // namespace
}  // namespace korvo::net
