/*
 * Builds a private desktop for one test inside a temporary folder with its own home, runtime and
 * local app data folders. It starts an Xvfb display, a D-Bus session bus with a notification
 * service, an optional keyring and status notifier watcher, and then the program. The program runs
 * either alone or launched by WebKitWebDriver with --automation. Each service starts after those
 * whose display or bus address goes into its environment. The helpers run scripts in the current
 * page through driver_, and the destructor stops the processes before the bus and display, then
 * removes the folder.
 */
#include "e2e/desktop_session.h"

#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "json/json_writer.h"

namespace korvo::e2e {
namespace {

using namespace std::chrono_literals;

// A loopback port that was free a moment ago, for the driver to listen on.
Result<std::uint16_t, std::string> free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0, zeroed by address{}, asks the kernel for any free port, and getsockname reads back the
  // one it picked.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) close(fd);
    return make_unexpected(std::string("no free port"));
  }
  close(fd);
  return ntohs(address.sin_port);
}

Result<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes) {
  // Missing parent folders are created first, and the stream check after write catches both a
  // failed open and a failed write.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) return make_unexpected("cannot write " + path.string());
  return {};
}

// Runs `command` through the shell with `env` and waits for it.
bool run_and_wait(const std::string& command, const std::vector<std::string>& env) {
  auto child = ChildProcess::start({"sh", "-c", command}, env);
  if (!child) return false;
  // Polls for up to 500 × 10 ms, five seconds. A command still running then counts as a failure,
  // and the ChildProcess destructor ends it.
  for (int i = 0; i < 500 && (*child)->running(); ++i) std::this_thread::sleep_for(10ms);
  return !(*child)->running();
}

}  // namespace

Result<std::unique_ptr<DesktopSession>, std::string> DesktopSession::start(Options options) {
  std::unique_ptr<DesktopSession> session(new DesktopSession);
  // mkdtemp rewrites the XXXXXX in place, so the array must be writable and the folder name is
  // read back from it.
  char folder[] = "/tmp/korvo-e2e.XXXXXX";
  if (mkdtemp(folder) == nullptr) return make_unexpected(std::string("mkdtemp failed"));
  session->folder_ = folder;
  session->program_path_ = options.program;
  session->local_app_data_ = session->folder_ / "local";
  std::filesystem::create_directories(session->local_app_data_);
  session->runtime_dir_ = session->folder_ / "run";
  std::filesystem::create_directories(session->runtime_dir_);
  // XDG_RUNTIME_DIR must be accessible to its owner only.
  std::filesystem::permissions(session->runtime_dir_, std::filesystem::perms::owner_all);
  const std::filesystem::path home = session->folder_ / "home";
  std::filesystem::create_directories(home);
  if (options.drive_mapping_fails) {
    // A file where the stand-in keeps its links: every mapping it is asked for fails.
    KORVO_RETURN_IF_ERROR(write_file(session->runtime_dir_ / "korvo-drives", "not a folder"));
  }

  // A display of its own, so that the windows a test looks for by title are its program's only.
  KORVO_ASSIGN_OR_RETURN(session->display_server_,
                         ChildProcess::start({"Xvfb", "-displayfd", "1", "-screen", "0",
                                              "1280x800x24", "-nolisten", "tcp"},
                                             environment_with({}), true));
  // A line such as "99" gives DISPLAY=:99.
  KORVO_ASSIGN_OR_RETURN(const std::string display_number,
                         session->display_server_->read_line(10s));
  session->display_ = ":" + display_number;

  // The user's folders, the keyring's among them, are the session's own too.
  std::vector<std::string> desktop = {
      "DISPLAY=" + session->display_,
      // The private bus has no accessibility registry; without this GTK complains of it on
      // standard error, which a test reads.
      "NO_AT_BRIDGE=1",
      "HOME=" + home.string(),
      "XDG_DATA_HOME=" + (home / ".local" / "share").string(),
      "XDG_CONFIG_HOME=" + (home / ".config").string(),
      "XDG_CACHE_HOME=" + (home / ".cache").string(),
      "XDG_RUNTIME_DIR=" + session->runtime_dir_.string(),
  };

  // The private bus. The services it starts on demand (the web process's accessibility bus among
  // them) get this desktop too: with the test's display and runtime folder, those of sessions
  // side by side would take the same socket from each other.
  KORVO_ASSIGN_OR_RETURN(session->bus_, ChildProcess::start({"dbus-daemon", "--session", "--nofork",
                                                             "--print-address=1"},
                                                            environment_with(desktop), true));
  KORVO_ASSIGN_OR_RETURN(session->bus_address_, session->bus_->read_line(10s));
  // The address is added only once the bus exists; the bus itself got the desktop without it.
  desktop.push_back("DBUS_SESSION_BUS_ADDRESS=" + session->bus_address_);
  // The keyring reads its unlock password from standard input and must finish within
  // run_and_wait's five seconds.
  if (options.keyring &&
      !run_and_wait("printf korvo-test | gnome-keyring-daemon --unlock --components=secrets "
                    ">/dev/null 2>&1",
                    environment_with(desktop))) {
    return make_unexpected(std::string("the keyring did not start"));
  }
  KORVO_ASSIGN_OR_RETURN(session->notifications_, NotificationDaemon::start(session->bus_address_));
  if (options.status_notifier_watcher) {
    KORVO_ASSIGN_OR_RETURN(session->watcher_, StatusNotifierWatcher::start(session->bus_address_));
  }

  // What the program finds in its environment.
  std::vector<std::string> changes = desktop;
  changes.push_back("LOCALAPPDATA=" + session->local_app_data_.string());
  changes.push_back("KORVO_TEST_PAGE_CONSOLE=1");
  if (!options.web_proxy_url.empty()) {
    changes.push_back("KORVO_TEST_WEB_PROXY=" + options.web_proxy_url);
  }
  if (!options.trusted_cert_pem.empty()) {
    const std::filesystem::path cert = session->folder_ / "trusted.pem";
    KORVO_RETURN_IF_ERROR(write_file(cert, options.trusted_cert_pem));
    std::string hosts;
    // Joined with commas, e.g. {a, b} gives "a,b".
    for (const std::string& host : options.trusted_hosts)
      hosts += (hosts.empty() ? "" : ",") + host;
    changes.push_back("KORVO_TEST_TLS_CERT=" + cert.string());
    changes.push_back("KORVO_TEST_TLS_HOSTS=" + hosts);
  }
  for (const std::string& change : options.env) changes.push_back(change);

  // Undriven, the program is this session's direct child and its standard error goes to
  // program.stderr; program_pid and reattach_driver then fail.
  if (!options.driven) {
    KORVO_ASSIGN_OR_RETURN(session->program_process_,
                           ChildProcess::start({options.program}, environment_with(changes), false,
                                               (session->folder_ / "program.stderr").string()));
    return session;
  }

  // The driver, and the program under it.
  KORVO_RETURN_IF_ERROR(session->start_driver({}, environment_with(changes)));
  KORVO_RETURN_IF_ERROR(session->driver_->new_session(options.program, R"(["--automation"])"));
  return session;
}

Result<void, std::string> DesktopSession::start_driver(const std::vector<std::string>& arguments,
                                                       const std::vector<std::string>& env) {
  KORVO_ASSIGN_OR_RETURN(const std::uint16_t port, free_port());
  std::vector<std::string> argv = {"WebKitWebDriver", fmt::format("--port={}", port)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  KORVO_ASSIGN_OR_RETURN(driver_process_, ChildProcess::start(argv, env));
  // The status loop polls every 10 ms, for up to ten seconds, until the driver answers on its
  // port.
  driver_ = std::make_unique<WebDriver>(port);
  bool ready = false;
  for (int i = 0; i < 1000 && !ready; ++i) {
    ready = driver_->status().has_value();
    if (!ready) std::this_thread::sleep_for(10ms);
  }
  if (!ready) return make_unexpected(std::string("the driver did not start"));
  return {};
}

Result<pid_t, std::string> DesktopSession::program_pid() const {
  // After reattach_driver, the first driver is kept as launcher_process_, and that driver, not the
  // newer one, is the program's parent.
  const ChildProcess* launcher =
      launcher_process_ ? launcher_process_.get() : driver_process_.get();
  if (launcher == nullptr) return make_unexpected(std::string("the program runs undriven"));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    // "pid (name) state ppid ...", where the name may hold anything, parentheses too.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream rest(stat.substr(name_end + 1));
    std::string state;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == launcher->pid()) {
      // The first child of the launcher found in /proc is returned.
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return make_unexpected(std::string("the driver's program was not found"));
}

Result<void, std::string> DesktopSession::reattach_driver() {
  KORVO_ASSIGN_OR_RETURN(const pid_t program, program_pid());
  // The file holds NUL-separated NAME=value entries; if the name appears more than once, the last
  // one wins.
  std::ifstream in("/proc/" + std::to_string(program) + "/environ", std::ios::binary);
  constexpr std::string_view kInspector = "WEBKIT_INSPECTOR_SERVER=";
  std::string address;
  for (std::string variable; std::getline(in, variable, '\0');) {
    if (variable.starts_with(kInspector)) address = variable.substr(kInspector.size());
  }
  if (address.empty()) return make_unexpected(std::string("the program has no inspector server"));
  // The first driver stays until the session ends: the program is its child.
  if (!launcher_process_) launcher_process_ = std::move(driver_process_);
  KORVO_RETURN_IF_ERROR(start_driver({"--target=" + address}, environment_with({})));
  return driver_->new_session(program_path_, "[]");
}

DesktopSession::~DesktopSession() {
  // The session is closed while the driver still runs, and its result is ignored.
  if (driver_) (void)driver_->delete_session();
  // The drivers and the program go before the services, bus and display they connect to.
  driver_process_.reset();
  launcher_process_.reset();
  program_process_.reset();
  watcher_.reset();
  notifications_.reset();
  bus_.reset();
  display_server_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string DesktopSession::program_stderr() const {
  std::ifstream in(folder_ / "program.stderr", std::ios::binary);
  // Empty when the file does not exist, as for a driven program.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Result<int, std::string> DesktopSession::wait_for_exit(std::chrono::milliseconds timeout) {
  if (!program_process_) return make_unexpected(std::string("the program runs under the driver"));
  return program_process_->wait_exit(timeout);
}

Result<InvokeOutcome, std::string> DesktopSession::invoke(std::string_view name,
                                                          std::string_view args_json) {
  constexpr std::string_view kScript = R"JS(
    const [name, args, done] = arguments;
    window.korvoHost.invoke(name, args).then(
        (value) => done({ok: true, json: JSON.stringify(value)}),
        (value) => done({ok: false, json: JSON.stringify(value)}));
  )JS";
  // The name is encoded as a JSON string, while args_json is inserted as given and must already be
  // valid JSON. Both arrive in the script before the callback.
  KORVO_ASSIGN_OR_RETURN(
      json::JsonValue answer,
      driver_->execute_async(kScript, fmt::format("[{},{}]", json::json_string(name), args_json)));
  const json::JsonValue* ok = answer.find("ok");
  const json::JsonValue* json = answer.find("json");
  // Any other answer, such as a script error object, is reported with its raw JSON.
  if (ok == nullptr || !ok->is_bool() || json == nullptr || !json->is_string()) {
    return make_unexpected("no answer: " + json::JsonWriter().value(answer).take());
  }
  return InvokeOutcome{ok->as_bool(), json->as_string()};
}

Result<void, std::string> DesktopSession::load(std::string_view url) {
  KORVO_RETURN_IF_ERROR(driver_->navigate(url));
  // Waits for exactly the address navigated to, so a page whose address is rewritten fails here;
  // callers then use wait_for_page with the shown address.
  return wait_for_page(url, 10s);
}

Result<void, std::string> DesktopSession::wait_for_page(std::string_view url,
                                                        std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string last;
  while (std::chrono::steady_clock::now() < deadline) {
    // Both values come from one script, so the ready state belongs to the document at that
    // address.
    auto state = driver_->execute("return [location.href, document.readyState];");
    if (state && state->is_array() && state->as_array().size() == 2) {
      // last keeps the most recent address for the error message.
      last = state->as_array()[0].is_string() ? state->as_array()[0].as_string() : "";
      const json::JsonValue& ready = state->as_array()[1];
      if (last == url && ready.is_string() && ready.as_string() == "complete") return {};
    }
    std::this_thread::sleep_for(20ms);
  }
  return make_unexpected(fmt::format("the page is {}, not {}", last, url));
}

Result<void, std::string> DesktopSession::save_screenshot(const std::filesystem::path& path) {
  // A page that has just loaded is painted a frame or two later; until then the view still shows
  // what was there before.
  (void)driver_->execute_async(
      "const done = arguments[arguments.length - 1];"
      "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
  KORVO_ASSIGN_OR_RETURN(const Bytes png, driver_->screenshot());
  return write_file(path, as_text(png));
}

}  // namespace korvo::e2e
