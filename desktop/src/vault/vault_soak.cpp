// A soak of the vault watcher. Several writers keep saving files into DropToEncrypt the ways that
// editors, office programs and sync tools save (a new file renamed over the old one, a rewrite in
// place to the same length with the times put back, an open for writing that truncates, appends,
// deletes), while two watchers work on the one drive folder, as when a second program of the user
// does the same job. Nothing may be lost: every version that a watcher took from the drop folder
// must be in the Vault, the last version of every file must be in the drop folder or in the Vault
// when the writers stop, and every vault file must open with the key stored for its name.
//
//   korvo_vault_soak [--seconds N] [--writers N] [--pause-ms N] [--fake-keyring]
//
// Writes for N seconds (default: the KORVO_SOAK_SECONDS environment variable, else 20), then
// checks. It uses the real keyring, as the program does (run it under scripts/with-session); its
// entries carry a token of this run in their names and are deleted at the end. --fake-keyring
// keeps the keys in memory instead. The figures go to standard output; the exit code is 0 when
// nothing was lost and the watchers wrote no line, 1 otherwise.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "appdata/app_data.h"
#include "base/posix_file.h"
#include "container/container_reader.h"
#include "crypto/sha256.h"
#include "keystore/file_key_text.h"
#include "keystore/keyring.h"
#include "platform/fake/fake_credential_backend.h"
#include "platform/linux/secret_service_backend.h"
#include "testing/scratch_dir.h"
#include "vault/vault_filename.h"
#include "vault/vault_watcher.h"

namespace korvo::vault {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  int seconds = 20;
  int writers = 4;
  int files_per_writer = 6;
  int pause_ms = 20;
  bool fake_keyring = false;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  if (const char* env = std::getenv("KORVO_SOAK_SECONDS"); env != nullptr && *env != '\0') {
    options.seconds = std::atoi(env);
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--seconds" && has_value) {
      options.seconds = std::atoi(argv[++i]);
    } else if (arg == "--writers" && has_value) {
      options.writers = std::atoi(argv[++i]);
    } else if (arg == "--pause-ms" && has_value) {
      options.pause_ms = std::atoi(argv[++i]);
    } else if (arg == "--fake-keyring") {
      options.fake_keyring = true;
    } else {
      return std::nullopt;
    }
  }
  if (options.seconds < 1 || options.writers < 1 || options.pause_ms < 0) return std::nullopt;
  return options;
}

// The ways a writer saves, counted as they happen.
enum Action { kRenameOver, kInPlaceKeepingTimes, kOpenAndTruncate, kAppend, kDelete, kActionCount };
constexpr const char* kActionNames[kActionCount] = {
    "renamed over", "rewritten in place with the times put back", "opened, truncated and written",
    "appended to", "deleted"};

struct Counts {
  std::atomic<long> done[kActionCount] = {};
};

bool write_fd(int fd, std::string_view content) {
  return write_all(fd, as_bytes(content)).has_value();
}

// A version of a file, as a writer last left it.
struct Version {
  std::string name;
  std::string text;
};

// One writer and the files it owns: it alone writes them, so it knows their last versions. Before
// each save it looks whether a watcher took the file since the last one; the version taken must
// then be in the Vault, which the end of the soak checks.
class Writer {
 public:
  Writer(int id, int files, fs::path drop, const std::string& token, Counts& counts)
      : drop_(std::move(drop)), counts_(counts), random_(std::random_device{}()) {
    for (int f = 0; f < files; ++f) names_.push_back(fmt::format("{}-w{}-f{}.txt", token, id, f));
  }

  void run(Clock::time_point until) {
    std::uniform_int_distribution<std::size_t> pick_file(0, names_.size() - 1);
    std::discrete_distribution<int> pick_action({30, 20, 20, 20, 10});
    std::uniform_int_distribution<int> pause_us(0, 20'000);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> rest_ms(200, 1500);
    while (Clock::now() < until) {
      act(static_cast<Action>(pick_action(random_)), names_[pick_file(random_)]);
      // Saves come in bursts: between them the files stand still long enough to be vaulted, and
      // the next burst meets the watchers at work on them.
      const auto pause = percent(random_) < 3 ? std::chrono::milliseconds(rest_ms(random_))
                                              : std::chrono::microseconds(pause_us(random_));
      std::this_thread::sleep_until(std::min(until, Clock::now() + pause));
    }
  }

  // The last version of each file that was not deleted or taken last.
  const std::map<std::string, std::string>& last_versions() const { return last_; }
  // The versions that a watcher took.
  const std::vector<Version>& taken() const { return taken_; }

 private:
  void act(Action action, const std::string& name) {
    const fs::path path = drop_ / name;
    note_if_taken(path, name);
    switch (action) {
      case kRenameOver:
        rename_over(path, name);
        break;
      case kInPlaceKeepingTimes:
        if (!rewrite_in_place(path, name)) return;
        break;
      case kOpenAndTruncate:
        open_and_truncate(path, name);
        break;
      case kAppend:
        append(path, name);
        break;
      case kDelete:
        ::unlink(path.c_str());
        last_.erase(name);
        break;
      case kActionCount:
        return;
    }
    ++counts_.done[action];
  }

  void note_if_taken(const fs::path& path, const std::string& name) {
    const auto last = last_.find(name);
    if (last == last_.end() || !is_gone(path)) return;
    taken_.push_back({name, std::move(last->second)});
    last_.erase(last);
  }

  // A disposal sets a file aside for a moment before it deletes it or puts it back, so a missing
  // file counts as gone only when it is missing three times over, 1 ms apart, with no file aside.
  bool is_gone(const fs::path& path) const {
    int confirmed = 0;
    for (int tries = 0; confirmed < 3 && tries < 1000; ++tries) {
      const bool aside_before = any_set_aside();
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0) return false;
      if (!aside_before && !any_set_aside()) ++confirmed;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return confirmed == 3;
  }
  bool any_set_aside() const {
    for (const auto& entry : fs::directory_iterator(drop_)) {
      if (entry.path().filename().string().starts_with(".korvo-aside.")) return true;
    }
    return false;
  }

  // A unique text of `length` bytes, or of its tag's when that is longer: the tag names the file
  // and the version.
  std::string content(const std::string& name, std::size_t length) {
    std::string text = fmt::format("{} v{}\n", name, ++version_);
    std::uniform_int_distribution<int> letter('a', 'z');
    while (text.size() < length) text += static_cast<char>(letter(random_));
    return text;
  }
  // Mostly small files, some of a few hundred KiB, a few of more than one 1 MiB chunk.
  std::size_t any_length() {
    const int percent = std::uniform_int_distribution<int>(0, 99)(random_);
    const std::size_t most = percent < 90 ? 4096 : percent < 98 ? 256 * 1024 : 2 * 1024 * 1024;
    return std::uniform_int_distribution<std::size_t>(64, most)(random_);
  }

  void rename_over(const fs::path& path, const std::string& name) {
    const fs::path temp = drop_ / ("." + name + ".swp");  // hidden: no watcher takes it
    const std::string text = content(name, any_length());
    OwnedFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd || !write_fd(fd.get(), text) || fd.reset() != 0) fail("writing", temp);
    if (::rename(temp.c_str(), path.c_str()) != 0) fail("renaming over", path);
    last_[name] = text;
  }

  // Same length, new bytes, old modification time: the change time alone tells. Needs the file.
  bool rewrite_in_place(const fs::path& path, const std::string& name) {
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd && errno == ENOENT) return false;
    if (!fd) fail("opening", path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail("reading the times of", path);
    const std::string text = content(name, static_cast<std::size_t>(st.st_size));
    if (text.size() != static_cast<std::size_t>(st.st_size)) return false;  // too short for a tag
    if (::pwrite(fd.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
      fail("rewriting", path);
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(fd.get(), times) != 0) fail("putting back the times of", path);
    last_[name] = text;
    return true;
  }

  // An open for writing: it waits while a watcher holds its lease on the file.
  void open_and_truncate(const fs::path& path, const std::string& name) {
    const std::string text = content(name, any_length());
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd || !write_fd(fd.get(), text)) fail("writing", path);
    last_[name] = text;
  }

  // Appends a line; the file is made anew when it is missing.
  void append(const fs::path& path, const std::string& name) {
    const std::string line = content(name, 0);
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    struct stat st {};
    if (!fd || !write_fd(fd.get(), line) || ::fstat(fd.get(), &st) != 0) fail("appending to", path);
    const auto size = static_cast<std::size_t>(st.st_size);
    const auto last = last_.find(name);
    if (size == line.size()) {
      last_[name] = line;
    } else if (last != last_.end() && size == last->second.size() + line.size()) {
      last->second += line;
    } else {
      fail("appending to a file it did not leave so", path);
    }
  }

  [[noreturn]] static void fail(const char* what, const fs::path& path) {
    std::fprintf(stderr, "soak writer failed %s %s: %s\n", what, path.c_str(),
                 last_os_error().text().c_str());
    std::abort();
  }

  fs::path drop_;
  Counts& counts_;
  std::mt19937_64 random_;
  std::vector<std::string> names_;
  std::map<std::string, std::string> last_;
  std::vector<Version> taken_;
  long version_ = 0;
};

// What the watchers wrote to standard error; a soak that ends well has none.
struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string_view line) {
    const std::lock_guard lock(mutex);
    lines.emplace_back(line);
  }
};

std::optional<std::string> read_text(const fs::path& path) {
  auto bytes = read_whole_file(path, 64 << 20);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The SHA-256 of what the vault file `name` holds, opened with the key stored for its name; or why
// it cannot be opened.
Result<std::string, std::string> open_with_stored_key(platform::CredentialBackend& store,
                                                      const fs::path& vault,
                                                      const std::string& name) {
  auto stored = keystore::keyring_get(store, vault_key_account(name));
  if (!stored) return make_unexpected(stored.error());
  if (!*stored) return make_unexpected(std::string("no key stored"));
  KORVO_ASSIGN_OR_RETURN(const SecretKey key, keystore::parse_key_b64url(**stored));
  auto bytes = read_whole_file(vault / name, kMaxInMemoryPlaintext);
  if (!bytes) return make_unexpected("unreadable: " + bytes.error().text());
  auto opened = decrypt_container(*bytes, key);
  if (!opened) return make_unexpected(container_error_text(opened.error()));
  return sha256_hex(opened->plaintext);
}

std::unique_ptr<platform::CredentialBackend> open_store(const Options& options) {
  if (options.fake_keyring) return std::make_unique<platform::FakeCredentialBackend>();
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return nullptr;
  return std::make_unique<platform::SecretServiceBackend>();
}

// What the Vault holds at the end: the SHA-256 of each plaintext that opens with its stored key.
struct VaultCheck {
  std::set<std::string> plaintexts;
  std::vector<std::string> names;
  long unopened = 0;
  long leftovers = 0;  // temporary files in the Vault, files left aside in the drop folder
};

VaultCheck check_vault(platform::CredentialBackend& store, const fs::path& vault,
                       const fs::path& drop) {
  VaultCheck check;
  for (const auto& entry : fs::directory_iterator(vault)) {
    const std::string name = entry.path().filename();
    if (!name.ends_with(kVaultExtension)) {
      ++check.leftovers;
      std::printf("left in the Vault: %s\n", name.c_str());
      continue;
    }
    check.names.push_back(name);
    auto opened = open_with_stored_key(store, vault, name);
    if (!opened) {
      ++check.unopened;
      std::printf("a vault file its stored key does not open: %s (%s)\n", name.c_str(),
                  opened.error().c_str());
      continue;
    }
    check.plaintexts.insert(*opened);
  }
  for (const auto& entry : fs::directory_iterator(drop)) {
    if (entry.path().filename().string().starts_with(".korvo-aside.")) {
      ++check.leftovers;
      std::printf("left in the drop folder: %s\n", entry.path().filename().c_str());
    }
  }
  return check;
}

// Where the writers' versions are at the end.
struct VersionCheck {
  long taken = 0;
  long last_in_drop = 0;
  long last_in_vault = 0;
  long lost = 0;
};

VersionCheck check_versions(const std::vector<std::unique_ptr<Writer>>& writers,
                            const std::set<std::string>& vaulted, const fs::path& drop) {
  VersionCheck check;
  const auto in_vault = [&](const std::string& text) {
    return vaulted.contains(sha256_hex(as_bytes(text)));
  };
  const auto lost = [&](const char* which, const std::string& name, const std::string& text) {
    ++check.lost;
    std::printf("lost: %s of %s (%s, %zu bytes)\n", which, name.c_str(),
                text.substr(0, text.find('\n')).c_str(), text.size());
  };
  for (const auto& writer : writers) {
    for (const Version& version : writer->taken()) {
      ++check.taken;
      if (!in_vault(version.text))
        lost("a version taken from the drop folder", version.name, version.text);
    }
    for (const auto& [name, text] : writer->last_versions()) {
      if (read_text(drop / name) == text) {
        ++check.last_in_drop;
      } else if (in_vault(text)) {
        ++check.last_in_vault;
      } else {
        lost("the last version", name, text);
      }
    }
  }
  return check;
}

int run(const Options& options) {
  const std::unique_ptr<platform::CredentialBackend> store = open_store(options);
  if (!store) {
    std::fprintf(stderr,
                 "the soak needs a D-Bus session: run it under scripts/with-session, or pass "
                 "--fake-keyring\n");
    return 1;
  }
  const korvo::testing::ScratchDir home("korvo-vault-soak");
  const fs::path root = home.path() / "KorvoDrive";
  if (!appdata::ensure_drive_layout(root)) return 1;
  const fs::path drop = root / appdata::kDropFolderName;
  const fs::path vault = root / appdata::kVaultFolderName;
  // In every file name, and so in every account name: nothing of another run is touched.
  const std::string token = fmt::format("soak{}x{}", ::getpid(), std::random_device{}() % 100000);

  Counts counts;
  Lines lines;
  std::atomic<bool> stop{false};
  std::atomic<long> passes{0};
  auto watch = [&] {
    VaultWatcher watcher(root, *store, [&](std::string_view line) { lines.add(line); });
    watcher.legacy_key_pass();
    while (!stop.load()) {
      watcher.scan_pass();
      ++passes;
      std::this_thread::sleep_for(std::chrono::milliseconds(options.pause_ms));
    }
  };
  std::vector<std::thread> watchers;
  for (int i = 0; i < 2; ++i) watchers.emplace_back(watch);
  std::vector<std::unique_ptr<Writer>> writers;
  for (int w = 0; w < options.writers; ++w) {
    writers.push_back(std::make_unique<Writer>(w, options.files_per_writer, drop, token, counts));
  }
  const auto until = Clock::now() + std::chrono::seconds(options.seconds);
  std::vector<std::thread> writing;
  for (auto& writer : writers) writing.emplace_back([&] { writer->run(until); });
  for (auto& thread : writing) thread.join();
  stop = true;
  for (auto& thread : watchers) thread.join();

  const VaultCheck vaulted = check_vault(*store, vault, drop);
  const VersionCheck versions = check_versions(writers, vaulted.plaintexts, drop);
  if (!options.fake_keyring) {
    for (const std::string& name : vaulted.names) {
      (void)keystore::keyring_delete(*store, vault_key_account(name));
    }
  }

  long saves = 0;
  for (const auto& done : counts.done) saves += done.load();
  std::printf("vault soak: %d s, %d writers with %d files each, 2 watchers %d ms apart, %s\n",
              options.seconds, options.writers, options.files_per_writer, options.pause_ms,
              options.fake_keyring ? "keys in memory" : "the real keyring");
  std::printf("saves: %ld in all", saves);
  for (int a = 0; a < kActionCount; ++a) {
    std::printf(", %s %ld", kActionNames[a], counts.done[a].load());
  }
  std::printf("\nwatchers: %ld passes, %zu vault files, %zu lines\n", passes.load(),
              vaulted.names.size(), lines.lines.size());
  for (const std::string& line : lines.lines) std::printf("  [korvo-vault] %s\n", line.c_str());
  std::printf(
      "end: %ld versions taken by the watchers, each to be in the Vault; last versions: %ld in the "
      "drop folder, %ld only in the Vault; %ld lost, %ld vault files that their key does not "
      "open, %ld leftovers\n",
      versions.taken, versions.last_in_drop, versions.last_in_vault, versions.lost,
      vaulted.unopened, vaulted.leftovers);
  const bool clean =
      versions.lost == 0 && vaulted.unopened == 0 && vaulted.leftovers == 0 && lines.lines.empty();
  return clean ? 0 : 1;
}

}  // namespace
}  // namespace korvo::vault

int main(int argc, char** argv) {
  const auto options = korvo::vault::parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: korvo_vault_soak [--seconds N] [--writers N] [--pause-ms N] "
                 "[--fake-keyring]\n");
    return 2;
  }
  return korvo::vault::run(*options);
}
