// Throughput and memory of the box transfer over loopback.
//
// The upload and the download of 256 MiB (random bytes, which are stored plain, and text, which is
// gzip-compressed unless told otherwise) are each compared with the plain HTTP transfer of the
// same bytes with the same parallelism, in the same run and against the same server: the upload
// with the plain POST of every 1 MiB piece of the file, four at a time; the download with the
// plain GET of every piece, one at a time, written to a file. The ratio is the median of runs
// taken in pairs (plain, then ours), so a change in the machine's load hits both alike.
//
// A fresh process as a user runs it: korvo-invoke (the command harness, built beside this program)
// runs korvo_download_file and korvo_upload_file for the 256 MiB of random bytes against the box
// servers of this process, in pairs with curl moving the same bytes as the plain baselines above
// do (every 1 MiB piece, GET one at a time into one file, POST four at a time). Both go over plain
// HTTP to 127.0.0.1: the transfer commands trust only the roots compiled into the program, so a
// loopback server is reached without TLS (the baseUrl argument names it). Each child's wall time
// and minor page faults (wait4) are reported.
//
// Peak memory is measured in a fresh child process per case (VmHWM), which uploads or downloads
// against the server in this process, for files of 64 MiB and 256 MiB: it must not grow with the
// file.
//
//   korvo_transfer_bench [benchmark flags]
//
// KORVO_BENCH_SKIP_MEMORY skips the peak memory; KORVO_BENCH_ONLY_FRESH prints only the figures of
// the fresh processes (and so needs no Google Benchmark case). The files are written under TMPDIR:
// on a busy machine a tmpfs there (TMPDIR=/dev/shm/...) keeps the disk's own delays out of the
// figures, for ours and the baselines alike.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/task_runtime.h"
#include "base/task_semaphore.h"
#include "bench_data.h"
#include "bench_process.h"
#include "container/chunk_workers.h"
#include "crypto/file_key.h"
#include "net/download.h"
#include "net/http_client.h"
#include "net/partial_file.h"
#include "net/source_file.h"
#include "net/transfer_client.h"
#include "net/upload.h"
#include "testing/box_server.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kLarge = 256 * kMiB;
constexpr std::size_t kSmall = 64 * kMiB;
constexpr std::size_t kParallel = net::kCommandChunkTasks;
constexpr int kPairs = 5;

// ---- the files ----

struct Files {
  fs::path dir;
  fs::path random_large, text_large, random_small, text_small;
};

const Files& files() {
  static const Files made = [] {
    Files f;
    f.dir = fs::temp_directory_path() / ("korvo-transfer-bench-" + std::to_string(getpid()));
    fs::create_directories(f.dir / "in");
    f.random_large = f.dir / "random-256.bin";
    f.text_large = f.dir / "text-256.log";
    f.random_small = f.dir / "random-64.bin";
    f.text_small = f.dir / "text-64.log";
    // Random bytes gzip cannot shrink (stored plain); log lines that it shrinks about 4:1.
    bench::write_bytes(f.random_large, bench::random_bytes(kLarge));
    bench::write_bytes(f.text_large, bench::text_like(kLarge));
    bench::write_bytes(f.random_small, bench::random_bytes(kSmall, 1));
    bench::write_bytes(f.text_small, bench::text_like(kSmall));
    return f;
  }();
  return made;
}

// ---- the servers: the box API, and plain pieces at /plain/{i} ----
//
// Uploads go to a sink that checks and keeps nothing of the bodies, plain or boxed alike, so that
// what is timed is the client; downloads read from a store that keeps what it was sent.

void serve_plain_pieces(testing::LoopbackServer& server, bool keep) {
  struct Pieces {
    std::mutex mutex;
    std::map<std::size_t, std::string> bodies;
  };
  auto pieces = std::make_shared<Pieces>();
  for (std::size_t i = 0; i < kLarge / kMiB; ++i) {
    server.on("/plain/" + std::to_string(i), [pieces, i, keep](const testing::ServerRequest& r) {
      if (r.method == "POST") {
        if (keep) {
          std::string body = r.body;
          std::lock_guard lock(pieces->mutex);
          pieces->bodies[i].swap(body);
        }
        return testing::ServerReply::text(201, "");
      }
      std::lock_guard lock(pieces->mutex);
      return testing::ServerReply::text(200, pieces->bodies[i]);
    });
  }
}

struct Service {
  Service() {
    serve_plain_pieces(sink.http(), false);
    serve_plain_pieces(store.http(), true);
  }
  testing::BoxServer sink{testing::BoxServer::Options{nullptr, false, false, false}};
  testing::BoxServer store{testing::BoxServer::Options{nullptr, false, false, true}};
  TaskRuntime runtime;
};

Service& service() {
  static Service* const made = new Service();  // left to the process's end
  return *made;
}

net::TransferClient client_for(const std::string& base) {
  auto made = net::build_http_client(base, std::nullopt);
  if (!made) std::abort();
  return std::move(made).value();
}

std::uint64_t size_of(const fs::path& path) { return fs::file_size(path); }

// ---- one run of each transfer; each gives its wall time in seconds ----

template <typename Fn>
double seconds_of(Fn fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every 1 MiB piece of the file, read and POSTed as it is, kParallel at a time: what an uploader
// that encrypts nothing would do.
void plain_upload(const net::TransferClient& client, const fs::path& path, TaskRuntime& runtime) {
  const std::uint64_t count = (size_of(path) + kMiB - 1) / kMiB;
  Semaphore permits(kParallel);
  std::vector<JoinHandle<void>> handles;
  for (std::uint64_t i = 0; i < count; ++i) {
    handles.push_back(runtime.spawn([&, i, permit = permits.acquire()] {
      auto file = net::SourceFile::open(path);
      Bytes piece(kMiB);
      const std::size_t n = *file->read_at(i * kMiB, piece);
      net::RequestOptions options(64 * 1024);
      auto answer =
          client.client.post(client.base + "/plain/" + std::to_string(i), ByteView(piece).first(n),
                             "application/octet-stream", options);
      if (!answer || answer->status() != 201) std::abort();
    }));
  }
  for (auto& handle : handles) (void)handle.join();
}

// Every piece, one at a time, appended to a file while the next one is fetched.
void plain_download(const net::TransferClient& client, std::uint64_t count, const fs::path& to,
                    TaskRuntime& runtime) {
  auto file = net::PartialFile::create(to, runtime);
  for (std::uint64_t i = 0; i < count; ++i) {
    auto answer = client.client.get(client.base + "/plain/" + std::to_string(i),
                                    net::RequestOptions(kMiB + 1));
    if (!answer || answer->status() != 200) std::abort();
    if (!file->append(std::move(answer->body))) std::abort();
  }
  if (!file->finish_writes()) std::abort();
  file->close();
  fs::remove(to);
}

net::UploadResult upload_once(testing::BoxServer& server, const fs::path& path,
                              net::CompressMode mode) {
  auto uploaded =
      net::upload_file(client_for(server.base_url()), path, mode, kParallel, {}, service().runtime);
  if (!uploaded) {
    std::fprintf(stderr, "upload: %s\n", container_error_text(uploaded.error()).c_str());
    std::abort();
  }
  return std::move(uploaded).value();
}

FileKey key_of(const net::UploadResult& uploaded) {
  const Bytes bytes = *base64url_decode(uploaded.file_key_b64url);
  return FileKey(std::span<const std::uint8_t, kFileKeySize>(bytes.data(), kFileKeySize));
}

void download_once(const net::UploadResult& uploaded, const fs::path& into) {
  Service& s = service();
  const FileKey key = key_of(uploaded);
  auto got =
      net::download_file(client_for(s.store.base_url()), uploaded.box_id, key, into, {}, s.runtime);
  if (!got) {
    std::fprintf(stderr, "download: %s\n", container_error_text(got.error()).c_str());
    std::abort();
  }
  fs::remove(into / got->filename);
}

double upload_seconds(const fs::path& path, net::CompressMode mode) {
  std::string box;
  const double seconds = seconds_of([&] { box = upload_once(service().sink, path, mode).box_id; });
  service().sink.remove_box(box);
  return seconds;
}

double plain_upload_seconds(const fs::path& path) {
  Service& s = service();
  return seconds_of([&] { plain_upload(client_for(s.sink.base_url()), path, s.runtime); });
}

// A box made once per file and mode, for the download runs.
const net::UploadResult& uploaded_box(const fs::path& path, net::CompressMode mode) {
  static std::map<std::pair<std::string, int>, net::UploadResult> boxes;
  const auto key = std::make_pair(path.string(), static_cast<int>(mode));
  auto found = boxes.find(key);
  if (found == boxes.end()) {
    found = boxes.emplace(key, upload_once(service().store, path, mode)).first;
  }
  return found->second;
}

double download_seconds(const fs::path& path, net::CompressMode mode) {
  const net::UploadResult& box = uploaded_box(path, mode);
  return seconds_of([&] { download_once(box, files().dir / "in"); });
}

double plain_download_seconds(const fs::path& path) {
  Service& s = service();
  plain_upload(client_for(s.store.base_url()), path, s.runtime);  // the pieces to fetch
  const std::uint64_t count = (size_of(path) + kMiB - 1) / kMiB;
  return seconds_of([&] {
    plain_download(client_for(s.store.base_url()), count, files().dir / "in" / "plain.bin",
                   s.runtime);
  });
}

// ---- Google Benchmark cases ----

struct Case {
  const char* name;
  fs::path (*file)();
  net::CompressMode mode;
};

fs::path random_large() { return files().random_large; }
fs::path text_large() { return files().text_large; }

const Case kCases[] = {
    {"random/auto(none)", random_large, net::CompressMode::Auto},
    {"text/auto(gzip)", text_large, net::CompressMode::Auto},
    {"text/never(none)", text_large, net::CompressMode::Never},
};

void timed(benchmark::State& state, const std::function<double()>& once) {
  for (auto _ : state) state.SetIterationTime(once());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLarge));
}

void register_benchmarks() {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("upload_file/256MiB/") + c.name).c_str(),
                                 [c](benchmark::State& state) {
                                   timed(state, [&] { return upload_seconds(c.file(), c.mode); });
                                 })
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("download_file/256MiB/") + c.name).c_str(),
                                 [c](benchmark::State& state) {
                                   timed(state, [&] { return download_seconds(c.file(), c.mode); });
                                 })
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  using FileOf = fs::path (*)();
  const std::pair<const char*, FileOf> plain_cases[] = {{"random", random_large},
                                                        {"text", text_large}};
  for (const auto& [name, file] : plain_cases) {
    benchmark::RegisterBenchmark((std::string("plain_post_x4/256MiB/") + name).c_str(),
                                 [file](benchmark::State& state) {
                                   timed(state, [&] { return plain_upload_seconds(file()); });
                                 })
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("plain_get_x1/256MiB/") + name).c_str(),
                                 [file](benchmark::State& state) {
                                   timed(state, [&] { return plain_download_seconds(file()); });
                                 })
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
}

void print_summary() {
  std::printf(
      "\nSpeed relative to the plain HTTP transfer of the same bytes, same parallelism\n"
      "(median of %d runs taken in pairs; 256 MiB over loopback)\n",
      kPairs);
  for (const Case& c : kCases) {
    const fs::path file = c.file();
    const double up = bench::paired_speed(
        kPairs, [&] { return plain_upload_seconds(file); },
        [&] { return upload_seconds(file, c.mode); });
    const double down = bench::paired_speed(
        kPairs, [&] { return plain_download_seconds(file); },
        [&] { return download_seconds(file, c.mode); });
    std::printf("  %-20s upload (4 at a time) %5.2f x   download (1 at a time) %5.2f x%s\n", c.name,
                up, down, c.mode == net::CompressMode::Never ? "   (target: upload >= 0.7)" : "");
  }
  std::printf("  (%u cores available)\n", available_cores());
}

// ---- a fresh process per transfer, as a user runs it ----

struct ChildRun {
  double seconds = 0;
  long minor_faults = 0;
};

// Runs `argv` (found on PATH when it names no folder) with its standard output going to `out`, and
// gives its wall time and minor page faults; ends the benchmark when it fails.
ChildRun run_process(std::vector<std::string> argv, const fs::path& out = "/dev/null") {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
    std::abort();
  }
  return ChildRun{seconds, usage.ru_minflt};
}

// The median of the pairs' ratios (curl's time over ours), and the median time and page faults of
// each side.
struct FreshFigures {
  double ratio = 0;
  ChildRun ours, curl;
};

// The median time and the median page faults of `runs`.
ChildRun median_run(const std::vector<ChildRun>& runs) {
  std::vector<double> seconds;
  std::vector<long> faults;
  for (const ChildRun& run : runs) {
    seconds.push_back(run.seconds);
    faults.push_back(run.minor_faults);
  }
  std::sort(seconds.begin(), seconds.end());
  std::sort(faults.begin(), faults.end());
  return ChildRun{seconds[runs.size() / 2], faults[runs.size() / 2]};
}

FreshFigures fresh_pairs(const std::function<ChildRun()>& curl,
                         const std::function<ChildRun()>& ours) {
  std::vector<ChildRun> curl_runs, our_runs;
  const double ratio = bench::paired_speed(
      kPairs, [&] { return curl_runs.emplace_back(curl()).seconds; },
      [&] { return our_runs.emplace_back(ours()).seconds; });
  return FreshFigures{ratio, median_run(our_runs), median_run(curl_runs)};
}

// curl's upload: every 1 MiB piece of the file as a file of its own, each streamed in a POST by
// one entry of a config file, four at a time.
fs::path curl_upload_config(const fs::path& file, const std::string& base) {
  const fs::path dir = files().dir / "pieces";
  fs::create_directories(dir);
  std::ifstream in(file, std::ios::binary);
  std::ofstream config(dir / "upload.curl");
  std::string piece(kMiB, '\0');
  for (std::size_t i = 0; in.read(piece.data(), kMiB) || in.gcount() > 0; ++i) {
    const fs::path path = dir / std::to_string(i);
    std::ofstream(path, std::ios::binary).write(piece.data(), in.gcount());
    if (i > 0) config << "next\n";
    config << "url = \"" << base << "/plain/" << i << "\"\n"
           << "upload-file = \"" << path.string() << "\"\nrequest = \"POST\"\n"
           << "header = \"Expect:\"\noutput = \"/dev/null\"\nsilent\nshow-error\n";
  }
  return dir / "upload.curl";
}

void print_fresh_processes() {
  Service& s = service();
  const fs::path file = files().random_large;
  const fs::path into = files().dir / "in";
  const std::uint64_t pieces = (size_of(file) + kMiB - 1) / kMiB;
  const net::UploadResult& box = uploaded_box(file, net::CompressMode::Auto);
  plain_upload(client_for(s.store.base_url()), file, s.runtime);  // the pieces curl fetches
  const fs::path config = curl_upload_config(file, s.sink.base_url());

  const FreshFigures down = fresh_pairs(
      [&] {
        const std::string urls =
            s.store.base_url() + "/plain/[0-" + std::to_string(pieces - 1) + "]";
        const ChildRun run = run_process({"curl", "-sS", urls}, into / "curl.bin");
        fs::remove(into / "curl.bin");
        return run;
      },
      [&] {
        const ChildRun run =
            run_process({KORVO_INVOKE_PATH, "korvo_download_file",
                         R"({"boxId":")" + box.box_id + R"(","fileKeyB64url":")" +
                             box.file_key_b64url + R"(","destDir":")" + into.string() +
                             R"(","baseUrl":")" + s.store.base_url() + R"("})"});
        fs::remove(into / file.filename());
        return run;
      });
  const FreshFigures up = fresh_pairs(
      [&] {
        return run_process({"curl", "-sS", "--no-progress-meter", "--parallel", "--parallel-max",
                            std::to_string(kParallel), "--config", config.string()});
      },
      [&] {
        const ChildRun run = run_process(
            {KORVO_INVOKE_PATH, "korvo_upload_file",
             R"({"path":")" + file.string() + R"(","baseUrl":")" + s.sink.base_url() + R"("})"});
        for (const std::string& id : s.sink.box_ids()) s.sink.remove_box(id);
        return run;
      });
  std::printf(
      "\nFresh process per transfer: korvo-invoke against curl fetching or posting the same 256 "
      "MiB "
      "of\nrandom bytes as 1 MiB pieces, one at a time down and %zu at a time up, plain HTTP over "
      "loopback\n(median of %d pairs; speed = curl's time / ours)\n",
      kParallel, kPairs);
  for (const auto& [name, f] : {std::pair{"download", down}, std::pair{"upload", up}}) {
    std::printf("  %-8s %5.2f x   korvo-invoke %6.2f s, %6ld page faults   curl %6.2f s, %6ld\n",
                name, f.ratio, f.ours.seconds, f.ours.minor_faults, f.curl.seconds,
                f.curl.minor_faults);
  }
}

// ---- peak memory, one child process per case ----

// Child: uploads `path` to the box server at `base`, or downloads the box it names, and prints its
// own peak resident size. "idle" prints the footprint of the process alone.
int run_child(const std::string& mode, const std::string& base, const std::string& arg,
              const std::string& key_text) {
  TaskRuntime runtime;
  if (mode == "upload") {
    auto made = net::build_http_client(base, std::nullopt);
    auto uploaded = net::upload_file(*made, arg, net::CompressMode::Auto, kParallel, {}, runtime);
    if (!uploaded) return 2;
  } else if (mode == "download") {
    net::UploadResult box;
    box.box_id = arg;
    box.file_key_b64url = key_text;
    const FileKey key = key_of(box);
    const fs::path into =
        fs::temp_directory_path() / ("korvo-transfer-child-" + std::to_string(getpid()));
    fs::create_directories(into);
    auto made = net::build_http_client(base, std::nullopt);
    auto got = net::download_file(*made, box.box_id, key, into, {}, runtime);
    fs::remove_all(into);
    if (!got) return 2;
  }
  std::printf("%ld\n", bench::vm_hwm_kib());
  return 0;
}

long child_peak_kib(const std::string& mode, const std::string& arg = "",
                    const std::string& key_text = "") {
  const std::string base =
      mode == "download" ? service().store.base_url() : service().sink.base_url();
  return bench::child_peak_kib({"--child", mode, base, arg, key_text});
}

void print_memory() {
  std::printf("\nPeak RSS (VmHWM of a fresh child process that transfers one file)\n");
  const long idle = child_peak_kib("idle");
  std::printf("  %-34s %7.1f MiB\n", "idle process", idle / 1024.0);
  const std::pair<const char*, fs::path> cases[] = {
      {"random 64 MiB (none)", files().random_small},
      {"random 256 MiB (none)", files().random_large},
      {"text 64 MiB (gzip)", files().text_small},
      {"text 256 MiB (gzip)", files().text_large},
  };
  for (const auto& [name, path] : cases) {
    const net::UploadResult& box = uploaded_box(path, net::CompressMode::Auto);
    const long up = child_peak_kib("upload", path.string());
    const long down = child_peak_kib("download", box.box_id, box.file_key_b64url);
    std::printf("  %-24s upload %7.1f MiB   download %7.1f MiB\n", name, up / 1024.0,
                down / 1024.0);
  }
}

}  // namespace
}  // namespace korvo

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child") {
    return korvo::run_child(argv[2], argc >= 4 ? argv[3] : "", argc >= 5 ? argv[4] : "",
                            argc >= 6 ? argv[5] : "");
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (std::getenv("KORVO_BENCH_ONLY_FRESH") == nullptr) {
    korvo::register_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    korvo::print_summary();
  }
  korvo::print_fresh_processes();
  if (std::getenv("KORVO_BENCH_SKIP_MEMORY") == nullptr) korvo::print_memory();
  benchmark::Shutdown();
  std::filesystem::remove_all(korvo::files().dir);
  return 0;
}
