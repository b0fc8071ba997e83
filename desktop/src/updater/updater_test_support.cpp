/*
 * Test helpers for the updater. They read and write files, make minisign keys and signatures by
 * running the minisign command, and build ZIP archives in memory with libzip. A fixture provides a
 * loopback HTTPS server that trusts a test CA, plus settings pointing at it. Keys and the CA are
 * created once per suite and shared through static pointers, while each test gets a fresh scratch
 * folder and server. Any setup failure prints a message and aborts the test binary instead of
 * returning an error.
 */
#include "updater/updater_test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "json/json_writer.h"

namespace korvo::updater::testing {
namespace {

namespace fs = std::filesystem;

// Stops the whole process with the message on stderr.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "updater test support: %s\n", what.c_str());
  std::abort();
}

// Runs a program with its output discarded; its exit code.
int run(std::vector<std::string> args) {
  // Uses fork, then execvp, which looks up argv[0] on PATH. args is taken by value, so arg.data()
  // yields the writable char pointers execvp needs.
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // All three streams go to /dev/null, so the child reads no input and prints nothing into the
    // test output.
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program that cannot be started shows as 127, from the child's _exit. Any end other than a
  // normal exit becomes 128.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

// A missing file gives an empty string, not an error; load checks for that case.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) fail("cannot write " + path.string());
}

MinisignKeys MinisignKeys::generate(const fs::path& folder, std::string_view name) {
  MinisignKeys keys;
  keys.folder_ = folder;
  keys.secret_key_ = folder / (std::string(name) + ".key");
  const fs::path public_key = folder / (std::string(name) + ".pub");
  // -W makes a key without a password, and -f overwrites an existing pair, so generating the same
  // name twice in one folder still succeeds.
  if (run({"minisign", "-G", "-W", "-f", "-p", public_key, "-s", keys.secret_key_}) != 0) {
    fail("minisign -G failed");
  }
  // The whole public-key file is Base64-encoded, in the form UpdaterSettings::pubkey holds.
  keys.public_key_base64_ = base64_encode(as_bytes(read_file(public_key)));
  return keys;
}

MinisignKeys MinisignKeys::load(const fs::path& secret_key, const fs::path& public_key,
                                const fs::path& folder) {
  MinisignKeys keys;
  keys.folder_ = folder;
  keys.secret_key_ = secret_key;
  keys.public_key_base64_ = base64_encode(as_bytes(read_file(public_key)));
  if (keys.public_key_base64_.empty()) fail("cannot read " + public_key.string());
  return keys;
}

MinisignKeys MinisignKeys::test_profile_signer(const fs::path& folder) {
  // The fixed key pair comes from the test data folder named by a build-time definition.
  const fs::path testdata = KORVO_UPDATER_TESTDATA_DIR;
  return load(testdata / "updater_signer_test.key", testdata / "updater_signer_test.pub", folder);
}

std::string MinisignKeys::sign(std::string_view content, bool legacy) const {
  // The function-local counter is shared by every key object, so each signed message gets its own
  // file in folder_. Earlier messages and signatures are never overwritten.
  static int counter = 0;
  const fs::path message = folder_ / ("message-" + std::to_string(++counter));
  write_file(message, content);
  std::vector<std::string> args = {"minisign", "-S", "-s", secret_key_, "-m", message};
  // -l asks minisign for a legacy signature.
  if (legacy) args.push_back("-l");
  if (run(args) != 0) fail("minisign -S failed");
  // minisign writes the signature next to the message with ".minisig" appended. That file is
  // Base64-encoded, as Update::signature holds it.
  return base64_encode(as_bytes(read_file(message.string() + ".minisig")));
}

std::string make_zip(const std::vector<ZipEntry>& entries) {
  // libzip writes nothing for an empty archive: it is its end record alone.
  if (entries.empty()) return std::string("PK\x05\x06", 4) + std::string(18, '\0');
  zip_error_t error;
  zip_error_init(&error);
  // An empty, growable buffer source is opened as the archive, so the result stays in memory.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = buffer != nullptr ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
  if (archive == nullptr) fail("zip_open_from_source failed");
  // Adds a reference so the buffer survives zip_close, which would otherwise free it before its
  // bytes are read below.
  zip_source_keep(buffer);
  for (const auto& entry : entries) {
    zip_int64_t index = -1;
    if (entry.kind == ZipEntry::Kind::kFolder) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      // The content is referenced, not copied, until zip_close writes it, so entries must stay
      // alive until then.
      zip_source_t* data =
          zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      // ZIP_FL_OVERWRITE lets a later entry with the same name replace an earlier one. Raw
      // encoding keeps names byte for byte.
      index = data != nullptr ? zip_file_add(archive, entry.name.c_str(), data,
                                             ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE)
                              : -1;
    }
    if (index < 0) fail("cannot add " + entry.name + ": " + zip_strerror(archive));
    // Stored, not compressed, so that tests can find and damage an entry's bytes.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    if (entry.kind == ZipEntry::Kind::kLink) {
      // A Unix mode in the top 16 bits of the external attributes marks the entry as a symbolic
      // link, with its content as the target.
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       (S_IFLNK | 0777u) << 16);
    }
  }
  if (zip_close(archive) != 0) fail("zip_close failed");
  std::string bytes;
  zip_stat_t stat;
  // After the close, the buffer holds the finished archive: stat gives its size, and open prepares
  // it for reading from the start.
  if (zip_source_stat(buffer, &stat) != 0 || zip_source_open(buffer) != 0) fail("zip source");
  bytes.resize(stat.size);
  if (zip_source_read(buffer, bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) {
    fail("zip source read");
  }
  zip_source_close(buffer);
  // Drops the reference taken by zip_source_keep.
  zip_source_free(buffer);
  return bytes;
}

void UpdaterTest::SetUpTestSuite() {
  // Created once per suite and held by static pointers that outlive each test.
  keys_dir_ = new korvo::testing::ScratchDir("korvo-updater-keys");
  keys_ = new MinisignKeys(MinisignKeys::test_profile_signer(keys_dir_->path()));
  other_keys_ = new MinisignKeys(MinisignKeys::generate(keys_dir_->path(), "other"));
  ca_ = new korvo::testing::TestCa(korvo::testing::TestCa::create("Korvo Updater Test Root"));
}

void UpdaterTest::TearDownTestSuite() {
  // Deleted in reverse order of creation. The folder goes last, since both key objects keep paths
  // inside it.
  delete ca_;
  delete other_keys_;
  delete keys_;
  delete keys_dir_;
}

void UpdaterTest::SetUp() {
  // Proxy variables are cleared so that the client's use of the system proxy settings cannot send
  // requests past the loopback server.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY", "SYSTEMROOT"}) {
    env_.unset(name);
  }
  temp_ = std::make_unique<korvo::testing::ScratchDir>("korvo-updater-temp");
  korvo::testing::LoopbackServer::Options options;
  // The server presents a certificate from the suite's CA, which settings() trusts through
  // root_pem.
  options.tls_ca = ca_;
  server_ = std::make_unique<korvo::testing::LoopbackServer>(options);
}

void UpdaterTest::TearDown() {
  // Stalled replies are released before the server is destroyed, and the scratch folder goes last.
  server_->release_stalls();
  server_.reset();
  temp_.reset();
}

UpdaterSettings UpdaterTest::settings() const {
  UpdaterSettings settings;
  settings.endpoints = {endpoint()};
  settings.pubkey = keys_->public_key_base64();
  settings.current_version = "0.1.2";
  settings.platform_keys = {"linux-x86_64"};
  settings.root_pem = ca_->cert_pem();
  // Short connect and low-speed limits make stall tests fail within seconds instead of the
  // defaults of 30 and 60 seconds.
  settings.connect_timeout = std::chrono::seconds(5);
  settings.low_speed = net::LowSpeedLimit{1, std::chrono::seconds(2)};
  settings.temp_parent = temp_->path();
  return settings;
}

void UpdaterTest::serve_description(std::string json) {
  // Every request to the endpoint path gets the same 200 reply carrying this text.
  server_->on(std::string(kEndpointPath), [json = std::move(json)](const auto&) {
    return korvo::testing::ServerReply::text(200, json);
  });
}

std::string UpdaterTest::description(std::string_view version, std::string_view path,
                                     std::string_view signature) const {
  json::JsonWriter w;
  w.begin_object();
  w.key("version").string(version);
  w.key("platforms").begin_object();
  w.key("linux-x86_64").begin_object();
  // Only the platform key used by settings() is written, and its url points at the loopback
  // server.
  w.key("url").string(server_->url(path));
  w.key("signature").string(signature);
  w.end_object().end_object().end_object();
  return w.take();
}

void UpdaterTest::publish(const std::string& path, std::string package,
                          const MinisignKeys& signer) {
  // Always publishes version 0.2.0, which is newer than the 0.1.2 in settings(), so a check finds
  // an update. Passing other_keys_ as the signer gives a signature from a key that settings() does
  // not name.
  serve_description(description("0.2.0", path, signer.sign(package)));
  server_->on(path, [package = std::move(package)](const auto&) {
    return korvo::testing::ServerReply::text(200, package);
  });
}

// Lists names at the top level of the scratch folder only, in directory order and unsorted.
std::vector<std::string> UpdaterTest::temp_entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(temp_->path())) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

}  // namespace korvo::updater::testing
