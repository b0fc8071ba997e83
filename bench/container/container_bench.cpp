// Throughput and memory of the container writer and reader.
//
// The one-core limit of a plain container is AES-256-GCM once plus SHA-256 twice over the same
// bytes (frame hashes and root hash); it is measured here with raw OpenSSL calls on warm buffers,
// and the writer and reader are reported as a share of it. gzip sealing is measured on 1, 2 and 4
// threads and on every core. Small files (1 KiB to just over one chunk) are timed per call. Peak
// memory is measured in a fresh child process per case (VmHWM), so one measurement's buffers never
// count in another's.
//
//   korvo_container_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/big_buffer.h"
#include "bench_data.h"
#include "bench_process.h"
#include "container/chunk_decoder.h"
#include "container/chunk_workers.h"
#include "container/container_format.h"
#include "container/container_reader.h"
#include "container/container_writer.h"
#include "crypto/sha256.h"

namespace korvo {
namespace {

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kPlainSize = 256 * kMiB;
constexpr std::size_t kTextSize = 64 * kMiB;

FileKey bench_key() {
  FileKey key;
  for (std::size_t i = 0; i < key.size(); ++i)
    key.mutable_bytes()[i] = static_cast<std::uint8_t>(i);
  return key;
}

using bench::png_like;
using bench::text_like;

const Bytes& plain_data() {
  static const Bytes data = png_like(kPlainSize);
  return data;
}
const Bytes& text_data() {
  static const Bytes data = text_like(kTextSize);
  return data;
}
const Bytes& plain_container() {
  static const Bytes file =
      container_to_bytes(*encrypt_file_with_key(bench_key(), plain_data(), "a.png"));
  return file;
}

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Times one call of `fn`; what it returns is dropped after the clock stops.
template <typename Fn>
double seconds_of(Fn fn) {
  const auto start = std::chrono::steady_clock::now();
  auto result = fn();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(result);
  return seconds;
}

// The limit: per 1 MiB chunk, AES-256-GCM into a warm output buffer, SHA-256 of the sealed
// chunk, and SHA-256 of the plaintext (running); raw OpenSSL calls.
double limit_once() {
  static const FileKey key = bench_key();
  static Bytes out = [] {
    Bytes b;
    reserve_big_buffer(b, kPlainSize + (kPlainSize / kMiB) * 32);
    b.resize(b.capacity(), 1);
    return b;
  }();
  static EVP_CIPHER* const aes = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  const Bytes& data = plain_data();
  return seconds_of([&] {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_MD_CTX* root = EVP_MD_CTX_new();
    EVP_DigestInit_ex(root, EVP_sha256(), nullptr);
    std::uint8_t iv[12] = {};
    std::uint8_t digest[32];
    std::size_t at = 0;
    for (std::size_t off = 0; off < data.size(); off += kMiB) {
      iv[0] = static_cast<std::uint8_t>(off >> 20);
      std::uint8_t* frame = out.data() + at;
      int len = 0;
      EVP_EncryptInit_ex2(ctx, aes, key.data(), iv, nullptr);
      EVP_EncryptUpdate(ctx, frame, &len, data.data() + off, static_cast<int>(kMiB));
      EVP_EncryptFinal_ex(ctx, frame + kMiB, &len);
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, frame + kMiB);
      unsigned int dlen = 0;
      EVP_Digest(frame, kMiB + 16, digest, &dlen, EVP_sha256(), nullptr);
      EVP_DigestUpdate(root, data.data() + off, kMiB);
      at += kMiB + 32;
    }
    unsigned int dlen = 0;
    EVP_DigestFinal_ex(root, digest, &dlen);
    EVP_MD_CTX_free(root);
    EVP_CIPHER_CTX_free(ctx);
    return digest[0];
  });
}

double encrypt_plain_once(unsigned workers) {
  return seconds_of([&] {
    return container_to_bytes(*encrypt_file_with_key(bench_key(), plain_data(), "a.png", workers));
  });
}

double decrypt_plain_once() {
  return seconds_of([&] { return *decrypt_container(plain_container(), bench_key()); });
}

// Runs `once` pinned to the CPU this thread is on: the reader sizes its threads from the CPU
// affinity, so this is its one-core figure. Baselines compared with it are pinned the same way.
double on_one_core(double (*once)()) {
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  const double seconds = once();
  sched_setaffinity(0, sizeof all, &all);
  return seconds;
}

double encrypt_gzip_once(unsigned workers) {
  return seconds_of([&] {
    return container_to_bytes(*encrypt_file_with_key(bench_key(), text_data(), "log.txt", workers));
  });
}

double decrypt_gzip_once() {
  static const Bytes file =
      container_to_bytes(*encrypt_file_with_key(bench_key(), text_data(), "log.txt"));
  return seconds_of([&] { return *decrypt_container(file, bench_key()); });
}

// Reports each iteration's wall time, and the CPU time of all threads per operation (cpu_s),
// which shows whether threads add work or only share it.
template <typename Once>
void timed(benchmark::State& state, std::size_t bytes, Once once) {
  double cpu = 0;
  for (auto _ : state) {
    const double cpu_start = process_cpu_seconds();
    state.SetIterationTime(once());
    cpu += process_cpu_seconds() - cpu_start;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

void BM_Limit(benchmark::State& state) { timed(state, kPlainSize, limit_once); }
void BM_EncryptPlain(benchmark::State& state) {
  timed(state, kPlainSize,
        [&] { return encrypt_plain_once(static_cast<unsigned>(state.range(0))); });
}
void BM_DecryptPlain(benchmark::State& state) { timed(state, kPlainSize, decrypt_plain_once); }
void BM_EncryptGzip(benchmark::State& state) {
  timed(state, kTextSize, [&] { return encrypt_gzip_once(static_cast<unsigned>(state.range(0))); });
}
void BM_DecryptGzip(benchmark::State& state) { timed(state, kTextSize, decrypt_gzip_once); }

// Small files, as the vault watcher meets them by the thousand: the cost of one call, where
// starting threads or setting up the compressor would outweigh the work itself. Each call makes
// its own key, as the watcher does. Kinds: 0 an image (stored plain), 1 text (gzip).
Bytes small_data(std::size_t size, int kind) {
  return kind == 0 ? png_like(size) : text_like(size);
}
void BM_EncryptSmall(benchmark::State& state) {
  const Bytes data =
      small_data(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    auto sealed = encrypt_file(data, state.range(1) == 0 ? "a.png" : "a.txt");
    if (!sealed) std::abort();
    benchmark::DoNotOptimize(container_to_bytes(std::move(*sealed)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
void BM_DecryptSmall(benchmark::State& state) {
  const Bytes data =
      small_data(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
  const FileKey key = bench_key();
  const Bytes file = container_to_bytes(*encrypt_file_with_key(key, data, "a"));
  for (auto _ : state) {
    auto opened = decrypt_container(file, key);
    if (!opened) std::abort();
    benchmark::DoNotOptimize(opened->plaintext.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
// 1 KiB, 64 KiB, and one chunk plus 4 KiB (a second chunk with almost nothing in it).
void small_cases(benchmark::internal::Benchmark* b) {
  for (const std::int64_t kind : {0, 1}) {
    for (const std::int64_t size : {1'024, 65'536, 1'052'672}) b->Args({size, kind});
  }
}

BENCHMARK(BM_EncryptSmall)
    ->Name("encrypt_file+container_to_bytes/small/size/kind")
    ->Apply(small_cases)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecryptSmall)
    ->Name("decrypt_container/small/size/kind")
    ->Apply(small_cases)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Limit)
    ->Name("limit_aes_gcm_plus_2x_sha256/256MiB")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncryptPlain)
    ->Name("encrypt_file+container_to_bytes/none/256MiB/threads")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptPlain)
    ->Name("decrypt_container/none/256MiB")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncryptGzip)
    ->Name("encrypt_file+container_to_bytes/gzip/64MiB/threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptGzip)
    ->Name("decrypt_container/gzip/64MiB")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// ---- peak memory, one child process per case ----

using bench::vm_hwm_kib;

Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes out;
  reserve_big_buffer(out, static_cast<std::size_t>(in.tellg()));
  out.resize(out.capacity());
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return out;
}

// Child: "whole" reads the file and decrypts it in memory; "stream" feeds the frames one at a
// time from the file to a ChunkDecoder; "idle" does nothing (the process's own footprint).
int run_child(const std::string& mode, const std::string& path) {
  const FileKey key = bench_key();
  if (mode == "whole") {
    const Bytes file = read_all(path);
    auto opened = decrypt_container(file, key);
    if (!opened) return 2;
  } else if (mode == "stream") {
    std::ifstream in(path, std::ios::binary);
    Bytes outer(kOuterHeaderSize);
    in.read(reinterpret_cast<char*>(outer.data()), 19);
    Bytes sealed(get_be32(outer.data() + 7));
    in.read(reinterpret_cast<char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
    auto header = open_inner_header(key, outer, sealed);
    if (!header) return 2;
    ChunkDecoder decoder(*header, key);
    Bytes frame;
    for (const std::uint64_t size : header->chunk_frame_sizes) {
      frame.resize(size);
      in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(size));
      auto chunk = decode_chunk(decoder, frame);
      if (!chunk) return 2;
    }
    if (!finish_decoder(decoder)) return 2;
  }
  std::printf("%ld\n", vm_hwm_kib());
  return 0;
}

long child_peak_kib(const std::string& mode, const std::string& path) {
  return bench::child_peak_kib({"--child", mode, path});
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

using bench::paired_speed;

void print_summary() {
  std::printf("\nSpeed relative to a baseline (median of 5 runs taken in pairs)\n");
  const auto line = [](const char* what, double speed, const char* target) {
    std::printf("  %-68s %5.2f x   (target %s)\n", what, speed, target);
  };
  line("encrypt_file + container_to_bytes, none, 256 MiB, 1 thread / limit",
       paired_speed(5, limit_once, [] { return encrypt_plain_once(1); }), ">= 0.85");
  line("decrypt_container, none, 256 MiB, one core / limit",
       paired_speed(
           5, [] { return on_one_core(limit_once); },
           [] { return on_one_core(decrypt_plain_once); }),
       ">= 0.85");
  line("decrypt_container, none, 256 MiB, all cores / limit",
       paired_speed(5, limit_once, decrypt_plain_once), ">= 0.85");
  line("encrypt_file + container_to_bytes, none, 256 MiB, all cores / limit",
       paired_speed(5, limit_once, [] { return encrypt_plain_once(0); }), "-");
  line("encrypt gzip 64 MiB text, 4 threads / 1 thread",
       paired_speed(
           5, [] { return encrypt_gzip_once(1); }, [] { return encrypt_gzip_once(4); }),
       ">= 3");
  std::printf("  (%u cores available)\n", available_cores());
}

void print_memory() {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("korvo-container-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const FileKey key = bench_key();
  struct File {
    std::string name;
    Bytes bytes;
  };
  std::vector<File> files;
  files.push_back(
      {"plain-16MiB.korvo", container_to_bytes(*encrypt_file_with_key(
                                key, ByteView(plain_data()).first(16 * kMiB), "a.png"))});
  files.push_back({"plain-256MiB.korvo", plain_container()});
  files.push_back({"gzip-64MiB.korvo",
                   container_to_bytes(*encrypt_file_with_key(key, text_data(), "log.txt"))});
  std::printf("\nPeak RSS (VmHWM of a fresh child process)\n");
  const long idle = child_peak_kib("idle", "");
  std::printf("  %-34s %8.1f MiB\n", "idle process", idle / 1024.0);
  for (const File& f : files) {
    const std::string path = (dir / f.name).string();
    write_file(path, f.bytes);
    const double file_mib = static_cast<double>(f.bytes.size()) / kMiB;
    const long whole = child_peak_kib("whole", path);
    const long stream = child_peak_kib("stream", path);
    std::printf(
        "  %-20s file %6.1f MiB: decrypt_container %6.1f MiB (%.2f x file, %.2f x above idle), "
        "ChunkDecoder %5.1f MiB\n",
        f.name.c_str(), file_mib, whole / 1024.0, whole / 1024.0 / file_mib,
        static_cast<double>(whole - idle) / 1024.0 / file_mib, stream / 1024.0);
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(dir);
  std::printf("  (targets: decrypt_container < 2.2 x file; ChunkDecoder flat in the file size)\n");
}

}  // namespace
}  // namespace korvo

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child") {
    return korvo::run_child(argv[2], argc >= 4 ? argv[3] : "");
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  korvo::print_summary();
  if (std::getenv("KORVO_BENCH_SKIP_MEMORY") == nullptr) korvo::print_memory();
  benchmark::Shutdown();
  return 0;
}
