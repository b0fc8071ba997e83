// Test support for the box transfer: a box server, a task runtime, a scratch folder, an event
// recorder, and files to upload. Test code only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/bytes.h"
#include "base/task_runtime.h"
#include "crypto/file_key.h"
#include "net/download.h"
#include "net/transfer_client.h"
#include "net/transfer_progress.h"
#include "net/upload.h"
#include "testing/box_server.h"
#include "testing/scoped_env.h"
#include "testing/scratch_dir.h"
#include "testing/test_ca.h"

namespace korvo::net {

// One certificate authority for the whole test binary: a function-local static, created on first
// use and shared by every client built below as its root_pem.
inline const korvo::testing::TestCa& transfer_test_ca() {
  static const auto ca = korvo::testing::TestCa::create();
  return ca;
}

// Progress events as a page would receive them.
class EventLog {
 public:
  // The callback captures this, so the EventLog must outlive every task that may still emit. Each
  // event becomes one line "{name} {payload}", appended under the mutex because tasks may emit
  // from other threads.
  EventEmitter emitter() {
    return [this](std::string_view name, std::string payload) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::string(name) + " " + payload);
    };
  }
  // Returns a copy taken under the lock, so a test can compare it while tasks are still emitting.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// `count` events "{event} {"done":i,"total":count}" for i = 1 .. count.
inline std::vector<std::string> progress_lines(std::string_view event, std::uint64_t count) {
  std::vector<std::string> lines;
  // Counting starts at 1, so a count of 3 gives done values 1, 2 and 3, each with total 3: one
  // line per collected chunk.
  for (std::uint64_t i = 1; i <= count; ++i) {
    lines.push_back(std::string(event) + " " + transfer_progress_json({i, count}));
  }
  return lines;
}

// Deterministic contents: random-looking bytes, or lines of text that gzip shrinks well.
inline std::string random_content(std::size_t size, std::uint64_t seed = 1) {
  std::string out(size, '\0');
  // A xorshift generator started from a fixed constant XORed with the seed, so the same size and
  // seed always give the same bytes; each byte is the top 8 bits of the state.
  std::uint64_t x = 0x9e3779b97f4a7c15ull ^ seed;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x >> 56);
  }
  return out;
}

inline std::string text_content(std::size_t size) {
  std::string out;
  out.reserve(size + 64);
  // Appends whole numbered lines until there are at least size bytes, then cuts to exactly size,
  // so the last line may stop part way. The repeated wording is what gzip shrinks well.
  for (std::uint64_t line = 0; out.size() < size; ++line) {
    out += "line " + std::to_string(line) + ": the box keeps ciphertext, hashes and sizes only\n";
  }
  out.resize(size);
  return out;
}

inline std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps every byte as it is; a file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  // trunc replaces any earlier content, so a test can rewrite a file in place while an upload is
  // running.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The key of an upload's answer, as the recipient of its share token would decode it.
inline FileKey key_from_text(const std::string& text) {
  // Text that does not decode, or decodes to the wrong length, records a test failure but still
  // returns a default FileKey, so the caller goes on.
  auto bytes = base64url_decode(text);
  EXPECT_TRUE(bytes && bytes->size() == kFileKeySize) << text;
  FileKey key;
  if (bytes && bytes->size() == kFileKeySize) {
    key = FileKey(std::span<const std::uint8_t, kFileKeySize>(bytes->data(), kFileKeySize));
  }
  return key;
}

// A box server, a runtime and a scratch folder for one test, without proxy variables.
class TransferTest : public ::testing::Test {
 protected:
  explicit TransferTest(korvo::testing::BoxServer::Options options = {})
      : server_(options), dir_("korvo-transfer-test") {
    // Both the lower-case and upper-case proxy variables are unset through env_, so the clients
    // built below do not take a proxy from the environment.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      env_.unset(name);
    }
  }

  // Each call builds a fresh client for this test's server, with the test CA's certificate as its
  // root.
  TransferClient client(const std::optional<std::string>& proxy = std::nullopt,
                        std::chrono::milliseconds timeout = kTransferTimeout) {
    return client_for(server_.base_url(), proxy, timeout);
  }

  static TransferClient client_for(std::string base,
                                   const std::optional<std::string>& proxy = std::nullopt,
                                   std::chrono::milliseconds timeout = kTransferTimeout) {
    TransferClientOptions options;
    options.root_pem = transfer_test_ca().cert_pem();
    options.timeout = timeout;
    auto made = build_http_client(std::move(base), proxy, options);
    EXPECT_TRUE(made.has_value());
    return std::move(made).value();
  }

  std::filesystem::path file(const std::string& name, std::string_view content) {
    const auto path = dir_.path() / name;
    write_file(path, content);
    return path;
  }

  std::filesystem::path folder(const std::string& name) {
    const auto path = dir_.path() / name;
    std::filesystem::create_directories(path);
    return path;
  }

  Result<UploadResult, ContainerError> upload(const std::filesystem::path& path,
                                              CompressMode mode = CompressMode::Auto,
                                              std::size_t allowed = kCommandChunkTasks) {
    // Progress goes to upload_events_ and tasks go to runtime_. allowed defaults to what the
    // command asks for, 4.
    return upload_file(client(), path, mode, allowed, upload_events_.emitter(), runtime_);
  }

  Result<DownloadResult, ContainerError> download(const std::string& box_id, const FileKey& key,
                                                  const std::filesystem::path& into) {
    return download_file(client(), box_id, key, into, download_events_.emitter(), runtime_);
  }

  // Members are destroyed in reverse order, so runtime_ goes first and its tasks finish while the
  // event logs, scratch folder, server and environment still exist.
  korvo::testing::ScopedEnv env_;
  korvo::testing::BoxServer server_;
  korvo::testing::ScratchDir dir_;
  EventLog upload_events_;
  EventLog download_events_;
  TaskRuntime runtime_;  // last: waits for every task before the rest goes
};

}  // namespace korvo::net
