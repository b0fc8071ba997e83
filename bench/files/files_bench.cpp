// File to file, through the vault's own functions, beside the tools people would otherwise use on
// the same files in the same run: sealing (the watcher's pass that vaults a dropped file) and
// decryption (decrypt_vault_file into the Inbox) of 256 MiB of random data beside `age`, and of
// 256 MiB of text beside `pigz -6` with as many threads as ours. Runs alternate, peer then ours,
// and the ratio printed is the median of the pairs' peer time / our time: above 1.0 ours is faster.
//
// Then the peak resident size of each case in a fresh process (ours at 256 MiB through the vault,
// and at 1 GiB through the streaming sealer and opener, which the vault's size limits keep below
// that), of the peers beside them, the time to seal a 1 MiB file of unknown type, and a vault pass
// over 10,000 small files. The files live in /dev/shm when it exists (a warm tmpfs), else in the
// system's temporary folder.
//
//   korvo_files_bench [--pairs N] [--only speed|small|memory]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include <string>
#include <vector>

#include "appdata/app_data.h"
#include "base/base64.h"
#include "base/positional_io.h"
#include "base/posix_file.h"
#include "bench_data.h"
#include "bench_process.h"
#include "container/chunk_workers.h"
#include "container/stream_opener.h"
#include "container/stream_sealer.h"
#include "crypto/file_key.h"
#include "keystore/file_key_text.h"
#include "keystore/keyring.h"
#include "platform/fake/fake_credential_backend.h"
#include "vault/vault_decrypt.h"
#include "vault/vault_filename.h"
#include "vault/vault_watcher.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kLarge = 256 * kMiB;
constexpr std::uint64_t kHuge = 1024 * kMiB;
constexpr int kSmallFiles = 10'000;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "korvo_files_bench: %s\n", what.c_str());
  std::exit(1);
}

fs::path scratch_base() {
  std::error_code ec;
  return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// A folder of its own, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (scratch_base() / "korvo-files-bench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("no scratch folder");
    path_ = pattern;
  }
  ~Scratch() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct ProcessRun {
  double seconds = 0;
  long peak_kib = 0;
};

// Runs `argv` with its output to `out` (when given), waits, and gives its time and peak size.
ProcessRun run_process(const std::vector<std::string>& argv, const fs::path& out = {}) {
  std::vector<char*> args;
  std::vector<std::string> owned = argv;
  for (std::string& arg : owned) args.push_back(arg.data());
  args.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!out.empty()) {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(126);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("failed: " + argv[0]);
  }
  return {seconds_since(start), usage.ru_maxrss};
}

void copy_into(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// A drive tree and the in-memory store the watcher keeps its keys in.
class Drive {
 public:
  explicit Drive(const fs::path& root) : root_(root) {
    if (!appdata::ensure_drive_layout(root_)) fail("no drive tree");
  }
  const fs::path& root() const { return root_; }
  fs::path drop() const { return root_ / appdata::kDropFolderName; }
  fs::path vault() const { return root_ / appdata::kVaultFolderName; }
  fs::path inbox() const { return root_ / appdata::kInboxFolderName; }
  platform::FakeCredentialBackend& store() { return store_; }

  // Vaults a copy of `input` by the watcher's two passes; gives the time of the pass that seals.
  double vault(const fs::path& input, const std::string& name) {
    copy_into(input, drop() / name);
    vault::VaultWatcher watcher(root_, store_,
                                [](std::string_view line) { fail(std::string(line)); });
    watcher.scan_pass();  // records the file
    const Clock::time_point start = Clock::now();
    watcher.scan_pass();  // seals it into the vault and removes the plaintext
    const double took = seconds_since(start);
    if (fs::exists(drop() / name)) fail("not vaulted: " + name);
    return took;
  }
  // Decrypts `vault_name` into the Inbox, and removes what it wrote afterwards.
  double decrypt(const std::string& vault_name) {
    const Clock::time_point start = Clock::now();
    auto result = vault::decrypt_vault_file(store_, root_, vault_name);
    const double took = seconds_since(start);
    if (!result) fail(result.error());
    fs::remove(result->saved_path);
    return took;
  }
  void forget(const std::string& vault_name) {
    fs::remove(vault() / vault_name);
    (void)keystore::keyring_delete(store_, vault::vault_key_account(vault_name));
  }

 private:
  fs::path root_;
  platform::FakeCredentialBackend store_;
};

struct Pairs {
  std::vector<double> peer, ours, ratio;
  void add(double peer_seconds, double our_seconds) {
    peer.push_back(peer_seconds);
    ours.push_back(our_seconds);
    ratio.push_back(peer_seconds / our_seconds);
  }
};

void print_pairs(const char* what, const char* peer_name, const Pairs& pairs) {
  std::printf("  %-28s ours %6.3f s   %-12s %6.3f s   ratio %5.2f (pairs %.2f-%.2f)\n", what,
              median(pairs.ours), peer_name, median(pairs.peer), median(pairs.ratio),
              *std::min_element(pairs.ratio.begin(), pairs.ratio.end()),
              *std::max_element(pairs.ratio.begin(), pairs.ratio.end()));
}

double load_average() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

void print_speed(const Scratch& scratch, int pairs) {
  const std::string threads = std::to_string(available_cores());
  const fs::path random = scratch / "random.bin";
  const fs::path text = scratch / "text.log";
  bench::write_bytes(random, bench::random_bytes(kLarge, 7));
  bench::write_bytes(text, bench::text_like(kLarge));
  const fs::path identity = scratch / "age-identity.txt";
  run_process({"age-keygen", "-o", identity.string()});
  std::string recipient;
  {
    std::ifstream in(identity);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("# public key: ", 0) == 0) recipient = line.substr(14);
    }
  }
  if (recipient.empty()) fail("age-keygen gave no public key");

  Drive drive(scratch / "KorvoDrive");
  const fs::path out = scratch / "peer.out";
  Pairs seal_random, open_random, seal_text, open_text;
  std::printf("256 MiB file to file, %d pairs, %s threads, load average %.1f at the start\n", pairs,
              threads.c_str(), load_average());
  for (int i = 0; i < pairs; ++i) {
    const double age_seal =
        run_process({"age", "-r", recipient, "-o", out.string(), random.string()}).seconds;
    seal_random.add(age_seal, drive.vault(random, "random.bin"));
    const double age_open = run_process({"age", "-d", "-i", identity.string(), "-o",
                                         (scratch / "peer.plain").string(), out.string()})
                                .seconds;
    open_random.add(age_open, drive.decrypt("random.bin.korvo"));
    drive.forget("random.bin.korvo");

    const double pigz_seal =
        run_process({"pigz", "-6", "-p", threads, "-c", text.string()}, out).seconds;
    seal_text.add(pigz_seal, drive.vault(text, "text.log"));
    const double pigz_open =
        run_process({"pigz", "-d", "-p", threads, "-c", out.string()}, scratch / "peer.plain")
            .seconds;
    open_text.add(pigz_open, drive.decrypt("text.log.korvo"));
    drive.forget("text.log.korvo");
  }
  print_pairs("seal random (vault pass)", "age", seal_random);
  print_pairs("decrypt random", "age -d", open_random);
  print_pairs("seal text (vault pass)", "pigz -6", seal_text);
  print_pairs("decrypt text", "pigz -d", open_text);
  std::printf("  load average %.1f at the end\n", load_average());
  fs::remove(out);
  fs::remove(scratch / "peer.plain");
}

// The child's cases, each in a fresh process: the peak size is then that case's alone.
int run_child(const std::string& mode, const fs::path& input, const fs::path& work) {
  if (mode == "vault") {
    Drive drive(work / "KorvoDrive");
    drive.vault(input, "input.bin");
    std::printf("%ld\n", bench::vm_hwm_kib());
    return 0;
  }
  if (mode == "decrypt") {
    // The vault file and its key are made by the parent's run; the key comes in the environment.
    Drive drive(work / "KorvoDrive");
    const char* key = std::getenv("KORVO_BENCH_KEY");
    if (key == nullptr) return 1;
    drive.store().put(keystore::kServiceName, vault::vault_key_account("input.bin.korvo"), key);
    drive.decrypt("input.bin.korvo");
    std::printf("%ld\n", bench::vm_hwm_kib());
    return 0;
  }
  if (mode == "seal-stream" || mode == "open-stream") {
    const char* key_text = std::getenv("KORVO_BENCH_KEY");
    if (key_text == nullptr) return 1;
    auto key = keystore::parse_key_b64url(key_text);
    if (!key) return 1;
    OwnedFd in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
    OwnedFd out(::open(work.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    struct stat st {};
    if (!in || !out || ::fstat(in.get(), &st) != 0) return 1;
    FdSource source(in.get());
    FdSink sink(out.get());
    if (mode == "seal-stream") {
      if (!seal_stream(*key, static_cast<std::uint64_t>(st.st_size), "input.bin", source, sink)) {
        return 1;
      }
    } else if (!open_stream(source, static_cast<std::uint64_t>(st.st_size), *key, &sink, kHuge)) {
      return 1;
    }
    std::printf("%ld\n", bench::vm_hwm_kib());
    return 0;
  }
  return 1;
}

// A peer's peak size, started from a fresh process of this program so that the size the fork
// copies is the idle one, not this process's.
long peer_peak_kib(const std::string& out, const std::vector<std::string>& argv) {
  std::vector<std::string> args = {"--child", "peer", out};
  args.insert(args.end(), argv.begin(), argv.end());
  return bench::child_peak_kib(args);
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

void print_memory(const Scratch& scratch) {
  std::printf("peak resident size, each case in a fresh process\n");
  const fs::path identity = scratch / "age-identity.txt";
  std::string recipient;
  {
    std::ifstream in(identity);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("# public key: ", 0) == 0) recipient = line.substr(14);
    }
  }
  const long idle = bench::child_peak_kib({"--child", "idle", "", ""});
  std::printf("  %-34s %7.1f MiB\n", "idle process", mib(idle));

  for (const auto& [name, input] :
       {std::pair<const char*, fs::path>{"random", scratch / "random.bin"},
        {"text", scratch / "text.log"}}) {
    const fs::path work = scratch / "child";
    fs::create_directories(work);
    const long seal = bench::child_peak_kib({"--child", "vault", input.string(), work.string()});
    fs::remove_all(work);
    // A vault file of the same input for a fresh process to decrypt, its key passed along.
    fs::create_directories(work);
    Drive here(work / "KorvoDrive");
    here.vault(input, "input.bin");
    auto key = keystore::keyring_get(here.store(), vault::vault_key_account("input.bin.korvo"));
    if (!key || !*key) fail("no key");
    ::setenv("KORVO_BENCH_KEY", (**key).c_str(), 1);
    const long open = bench::child_peak_kib({"--child", "decrypt", "", work.string()});
    fs::remove_all(work);
    std::printf("  256 MiB %-6s vault pass %7.1f MiB   decrypt %7.1f MiB\n", name, mib(seal),
                mib(open));
  }

  const fs::path random = scratch / "random.bin";
  const fs::path sealed = scratch / "peer.age";
  const std::string plain = (scratch / "peer.plain").string();
  const std::string threads = std::to_string(available_cores());
  const long age_seal =
      peer_peak_kib("", {"age", "-r", recipient, "-o", sealed.string(), random.string()});
  const long age_open =
      peer_peak_kib("", {"age", "-d", "-i", identity.string(), "-o", plain, sealed.string()});
  const long pigz_seal = peer_peak_kib(
      sealed.string(), {"pigz", "-6", "-p", threads, "-c", (scratch / "text.log").string()});
  const long pigz_open = peer_peak_kib(plain, {"pigz", "-d", "-p", threads, "-c", sealed.string()});
  std::printf(
      "  256 MiB peers: age %.1f MiB, age -d %.1f MiB, pigz -6 %.1f MiB, pigz -d %.1f MiB\n",
      mib(age_seal), mib(age_open), mib(pigz_seal), mib(pigz_open));
  fs::remove(scratch / "peer.plain");
  fs::remove(sealed);

  // 1 GiB: random data made by appending the 256 MiB file four times would repeat; make it anew.
  const fs::path huge = scratch / "huge.bin";
  {
    OwnedFd fd(::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    for (std::uint64_t part = 0; part < kHuge / kLarge; ++part) {
      const Bytes bytes = bench::random_bytes(kLarge, 100 + part);
      if (!fd || !write_all(fd.get(), bytes)) fail("cannot write the 1 GiB file");
    }
  }
  const FileKey key = generate_file_key();
  ::setenv("KORVO_BENCH_KEY", base64url_encode(key.bytes()).c_str(), 1);
  const fs::path huge_sealed = scratch / "huge.korvo";
  const long seal =
      bench::child_peak_kib({"--child", "seal-stream", huge.string(), huge_sealed.string()});
  const long open = bench::child_peak_kib(
      {"--child", "open-stream", huge_sealed.string(), (scratch / "huge.out").string()});
  std::printf("  1 GiB random, streaming: seal %7.1f MiB   open %7.1f MiB\n", mib(seal), mib(open));
  fs::remove(huge_sealed);
  fs::remove(scratch / "huge.out");
  const long age_huge =
      peer_peak_kib("", {"age", "-r", recipient, "-o", sealed.string(), huge.string()});
  std::printf("  1 GiB random, age %.1f MiB\n", mib(age_huge));
  std::printf("  (each peer started from a fresh process of this program)\n");
  fs::remove(huge);
  fs::remove(sealed);
}

void print_small(const Scratch& scratch) {
  // A 1 MiB file of unknown type: chunk 0 is compressed once to decide that it is not worth it.
  const fs::path input = scratch / "unknown.bin";
  bench::write_bytes(input, bench::random_bytes(kMiB, 3));
  const fs::path output = scratch / "unknown.korvo";
  const FileKey key = generate_file_key();
  std::vector<double> stream_times;
  for (int i = 0; i < 31; ++i) {
    OwnedFd in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
    OwnedFd out(::open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    FdSource source(in.get());
    FdSink sink(out.get());
    const Clock::time_point start = Clock::now();
    if (!seal_stream(key, kMiB, "unknown.bin", source, sink)) fail("1 MiB seal failed");
    stream_times.push_back(seconds_since(start));
  }
  Drive drive(scratch / "SmallDrive");
  std::vector<double> pass_times;
  for (int i = 0; i < 11; ++i) {
    pass_times.push_back(drive.vault(input, "unknown.bin"));
    drive.forget("unknown.bin.korvo");
  }
  std::printf(
      "1 MiB file of unknown type: sealed file to file in %.1f ms, vault pass %.1f ms "
      "(medians; load average %.1f)\n",
      median(stream_times) * 1e3, median(pass_times) * 1e3, load_average());

  // 10,000 files of 1 KiB behind a PNG signature, vaulted by one pass.
  std::vector<double> per_file;
  for (int round = 0; round < 3; ++round) {
    Drive many(scratch / ("ManyDrive" + std::to_string(round)));
    for (int i = 0; i < kSmallFiles; ++i) {
      bench::write_bytes(many.drop() / ("note-" + std::to_string(i) + ".txt"),
                         bench::png_like(1024, i));
    }
    vault::VaultWatcher watcher(many.root(), many.store(),
                                [](std::string_view line) { fail(std::string(line)); });
    watcher.scan_pass();
    const Clock::time_point start = Clock::now();
    watcher.scan_pass();
    per_file.push_back(seconds_since(start) / kSmallFiles);
    if (!fs::is_empty(many.drop())) fail("small files left");
    fs::remove_all(many.root());
  }
  std::printf("vault pass over %d files of 1 KiB: %.3f ms per file (median of 3)\n", kSmallFiles,
              median(per_file) * 1e3);
}

}  // namespace
}  // namespace korvo

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--child") {
    if (argc >= 3 && std::string(argv[2]) == "idle") {
      std::printf("%ld\n", korvo::bench::vm_hwm_kib());
      return 0;
    }
    if (argc >= 5 && std::string(argv[2]) == "peer") {
      const std::string out = argv[3];
      const std::vector<std::string> peer(argv + 4, argv + argc);
      std::printf("%ld\n", korvo::run_process(peer, out).peak_kib);
      return 0;
    }
    if (argc < 5) return 1;
    return korvo::run_child(argv[2], argv[3], argv[4]);
  }
  int pairs = 5;
  std::string only;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--pairs") pairs = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--only") only = argv[i + 1];
  }
  korvo::Scratch scratch;
  // The memory section uses the files and the age identity that the speed section makes.
  if (only.empty() || only == "speed" || only == "memory") korvo::print_speed(scratch, pairs);
  if (only.empty() || only == "small") korvo::print_small(scratch);
  if (only.empty() || only == "memory") korvo::print_memory(scratch);
  return 0;
}
