// The vault watcher's cost: one scan pass over a drop folder of 10,000 small files (the pass that
// records them, and the pass that seals them all), and vaulting one 256 MiB file compared with
// encrypt_file on the same bytes in memory, whose ratio is printed at the end.
//
// The credential store is the in-memory fake, so the figures are the watcher's own work (listing,
// reads under a lease, sealing, writes flushed to disk, removal) and not a keyring daemon's. The
// files live in a scratch folder under the system's temporary folder.
//
//   korvo_vault_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "appdata/app_data.h"
#include "bench_data.h"
#include "container/container_writer.h"
#include "platform/fake/fake_credential_backend.h"
#include "vault/vault_watcher.h"

namespace korvo::vault {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kLargeSize = 256 * kMiB;
constexpr int kSmallFiles = 10'000;
constexpr std::size_t kSmallSize = 1024;

using bench::png_like;
using bench::write_bytes;

// A drive tree of its own, emptied between iterations.
class Drive {
 public:
  Drive() {
    std::string pattern = (fs::temp_directory_path() / "korvo-vault-bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = fs::path(pattern) / "KorvoDrive";
    if (!appdata::ensure_drive_layout(root_)) std::abort();
  }
  ~Drive() { fs::remove_all(root_.parent_path()); }

  const fs::path& root() const { return root_; }
  fs::path drop() const { return root_ / appdata::kDropFolderName; }
  void clear() {
    for (const char* dir : {"DropToEncrypt", "Vault", "Inbox"}) {
      fs::remove_all(root_ / dir);
      fs::create_directory(root_ / dir);
    }
  }

 private:
  fs::path root_;
};

void drop_small_files(const Drive& drive) {
  for (int i = 0; i < kSmallFiles; ++i) {
    write_bytes(drive.drop() / ("note-" + std::to_string(i) + ".txt"), png_like(kSmallSize, i));
  }
}

void BM_PassRecording10000SmallFiles(benchmark::State& state) {
  Drive drive;
  drop_small_files(drive);
  for (auto _ : state) {
    state.PauseTiming();
    platform::FakeCredentialBackend store;
    VaultWatcher watcher(drive.root(), store, [](std::string_view) { std::abort(); });
    state.ResumeTiming();
    watcher.scan_pass();
    if (watcher.pending_files().size() != kSmallFiles) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}
BENCHMARK(BM_PassRecording10000SmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PassSealing10000SmallFiles(benchmark::State& state) {
  Drive drive;
  for (auto _ : state) {
    state.PauseTiming();
    drive.clear();
    drop_small_files(drive);
    platform::FakeCredentialBackend store;
    VaultWatcher watcher(drive.root(), store, [](std::string_view) { std::abort(); });
    watcher.scan_pass();
    state.ResumeTiming();
    watcher.scan_pass();
    if (!watcher.pending_files().empty() || store.entry_count() != kSmallFiles) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}
BENCHMARK(BM_PassSealing10000SmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncryptFile256MiB(benchmark::State& state) {
  const Bytes data = png_like(kLargeSize, 1);
  for (auto _ : state) {
    auto container = encrypt_file(data, "photo.png");
    if (!container) std::abort();
    benchmark::DoNotOptimize(container->total_encrypted_size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeSize));
}
BENCHMARK(BM_EncryptFile256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Read under a lease, seal, store the key, write and flush the vault file, delete the plaintext
// (above 128 MiB it is not overwritten first).
void BM_VaultPass256MiB(benchmark::State& state) {
  Drive drive;
  const Bytes data = png_like(kLargeSize, 1);
  for (auto _ : state) {
    state.PauseTiming();
    drive.clear();
    write_bytes(drive.drop() / "photo.png", data);
    platform::FakeCredentialBackend store;
    VaultWatcher watcher(drive.root(), store, [](std::string_view) { std::abort(); });
    watcher.scan_pass();
    state.ResumeTiming();
    watcher.scan_pass();
    if (store.entry_count() != 1) std::abort();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeSize));
}
BENCHMARK(BM_VaultPass256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shows the usual table and keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration)
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace korvo::vault

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  korvo::vault::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& t = reporter.times_;
  const auto vault = t.find("BM_VaultPass256MiB");
  const auto seal = t.find("BM_EncryptFile256MiB");
  if (vault != t.end() && seal != t.end() && seal->second > 0) {
    std::printf("vaulting 256 MiB takes %.2fx the time of encrypt_file on 256 MiB in memory\n",
                vault->second / seal->second);
  }
  benchmark::Shutdown();
  return 0;
}
