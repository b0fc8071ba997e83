// The desktop host's cost as a page sees it, each figure beside a baseline measured in the same
// run:
//   - the round trip of a small invoke from a page and back (plugin:app|version through the page
//     bridge: grant check, dispatch, answer), in calls per second, beside an echo through the same
//     bridge without the grant check (the host answers at once);
//   - the time from process start to the first script of the start page (its first call reaches
//     the host), beside the same for an empty page whose only script calls the host.
// Every measurement runs in a child process of its own (this program again, with a scenario
// name), with a display (scripts/bench runs it under scripts/with-session). The start-up children
// do what the program does: the application context on its 8 MiB thread, then the host with the
// context's window and pages.
//
//   korvo_host_bench            all figures
//   korvo_host_bench --child S  one scenario (internal)
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/task_runtime.h"
#include "bench_process.h"
#include "config/app_context.h"
#include "config/embedded_files.h"
#include "config/local_origin.h"
#include "config/png_icon_source.h"
#include "platform/desktop_host.h"
#include "platform/png_decoder.h"
#include "shell/builtin_commands.h"
#include "shell/command_table.h"
#include "shell/context_thread.h"
#include "shell/host_settings.h"
#include "shell/page_bridge.h"

extern char** environ;

namespace korvo {
namespace {

constexpr int kRoundTrips = 5000;
constexpr int kRoundTripRuns = 5;
constexpr int kStartRuns = 7;

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// ---- the child: one scenario ----

constexpr std::string_view kEmptyPage =
    "<!doctype html><script>window.korvoHost.invoke('ready', {});</script>";

std::string round_trip_page() {
  return "<!doctype html><script>(async () => {\n"
         "  const invoke = (name) => window.korvoHost.invoke(name, {});\n"
         "  for (let i = 0; i < 300; ++i) await invoke('plugin:app|version');\n"
         "  const start = performance.now();\n"
         "  for (let i = 0; i < " +
         std::to_string(kRoundTrips) +
         "; ++i) await invoke('plugin:app|version');\n"
         "  const ms = performance.now() - start;\n"
         "  window.korvoHost.invoke('bench:result', {ms});\n"
         "})();</script>";
}

platform::AssetLookup one_page(std::string html) {
  return [html](std::string_view path) -> Result<std::optional<platform::PageAsset>, std::string> {
    if (path != "/index.html") return std::optional<platform::PageAsset>();
    return std::optional<platform::PageAsset>(
        platform::PageAsset{Bytes(html.begin(), html.end()), "text/html"});
  };
}

// What every child reports: one line on standard output, then the process ends.
[[noreturn]] void report(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  std::_Exit(0);
}

int run_child(std::string_view scenario) {
  auto* context = new config::AppContext(shell::build_on_context_thread<config::AppContext>(
      []() -> Result<config::AppContext, std::string> {
        config::PngIconSource icons(config::embedded_icons(), &platform::decode_png_rgba);
        return config::build_app_context(config::embedded_pages(), icons);
      }));
  const char* data = std::getenv("LOCALAPPDATA");
  platform::HostSettings settings = shell::host_settings(*context, data != nullptr ? data : ".");
  platform::HostHooks hooks;
  auto* commands = new app::CommandContext;
  commands->runtime = &TaskRuntime::shared();
  auto* bridge =
      new shell::PageBridge{shell::context_grant_rule(*context), &config::is_local_page_url,
                            shell::command_table(), shell::builtin_commands(), commands};
  hooks.start = [commands](platform::HostApp& host) -> Result<void, std::string> {
    commands->host = &host;
    return {};
  };

  if (scenario == "start-page" || scenario == "empty-page") {
    if (scenario == "empty-page") settings.assets = one_page(std::string(kEmptyPage));
    hooks.page_call = [](platform::HostApp&, platform::PageCall, platform::PageReply) {
      report(std::to_string(monotonic_ns()));
    };
  } else {
    settings.assets = one_page(round_trip_page());
    const bool echo = scenario == "round-trip-echo";
    hooks.page_call = [bridge, echo](platform::HostApp&, platform::PageCall call,
                                     platform::PageReply reply) {
      constexpr std::string_view kResult = R"({"name":"bench:result","args":{"ms":)";
      if (call.call_json.starts_with(kResult)) {
        report(call.call_json.substr(kResult.size(), call.call_json.size() - kResult.size() - 2));
      }
      if (echo) {
        reply.send(true, "\"0.1.2\"");
      } else {
        shell::handle_page_call(*bridge, std::move(call), std::move(reply));
      }
    };
  }
  auto ended = platform::run_desktop_host(std::move(settings), std::move(hooks));
  std::fprintf(stderr, "the host ended before the page reported: %s\n",
               ended ? "loop ended" : ended.error().c_str());
  return 1;
}

// ---- the parent ----

struct ChildRun {
  std::int64_t started_ns = 0;
  std::string line;
};

ChildRun run_scenario(const std::string& scenario) {
  int out[2];
  if (pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>("--child"),
                             const_cast<char*>(scenario.c_str()), nullptr};
  ChildRun run;
  pid_t pid = 0;
  run.started_ns = monotonic_ns();
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char buffer[256];
  ssize_t got = 0;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) run.line.append(buffer, got);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  while (!run.line.empty() && run.line.back() == '\n') run.line.pop_back();
  if (run.line.empty()) {
    std::fprintf(stderr, "scenario %s reported nothing\n", scenario.c_str());
    std::exit(1);
  }
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Seconds for kRoundTrips calls in a row.
double round_trip_seconds(const std::string& scenario) {
  return std::stod(run_scenario(scenario).line) / 1000.0;
}

// Seconds from spawning the child to its page's first call.
double start_seconds(const std::string& scenario) {
  const ChildRun run = run_scenario(scenario);
  return static_cast<double>(std::stoll(run.line) - run.started_ns) / 1e9;
}

int run_parent() {
  char folder[] = "/tmp/korvo-host-bench.XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  setenv("LOCALAPPDATA", folder, 1);

  // Runs go in pairs, baseline first, so that a change in the machine's load hits both alike.
  std::vector<double> bridge;
  std::vector<double> echo;
  const double round_trip_speed = bench::paired_speed(
      kRoundTripRuns, [&] { return echo.emplace_back(round_trip_seconds("round-trip-echo")); },
      [&] { return bridge.emplace_back(round_trip_seconds("round-trip-bridge")); });
  std::printf("round trip of a small invoke from a page, %d calls in a row, median of %d runs\n",
              kRoundTrips, kRoundTripRuns);
  std::printf("  %-58s %9.0f calls/s\n", "plugin:app|version through the bridge, grants checked",
              kRoundTrips / median(bridge));
  std::printf("  %-58s %9.0f calls/s\n", "baseline: echo through the bridge, no grant check",
              kRoundTrips / median(echo));
  std::printf("  the full bridge runs at %.2fx the echo's speed (median of paired runs)\n",
              round_trip_speed);

  (void)start_seconds("empty-page");  // warms the web views' data folder and the file cache
  (void)start_seconds("start-page");
  std::vector<double> start_page;
  std::vector<double> empty_page;
  const double start_speed = bench::paired_speed(
      kStartRuns, [&] { return empty_page.emplace_back(start_seconds("empty-page")); },
      [&] { return start_page.emplace_back(start_seconds("start-page")); });
  std::printf("\ntime from process start to the page's first script, median of %d runs\n",
              kStartRuns);
  std::printf("  %-58s %9.1f ms\n", "the start page (index.html) in window main",
              median(start_page) * 1000);
  std::printf("  %-58s %9.1f ms\n", "baseline: an empty page in window main",
              median(empty_page) * 1000);
  std::printf("  the start page starts at %.2fx the empty page's speed (median of paired runs)\n",
              start_speed);

  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}

}  // namespace
}  // namespace korvo

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--child") return korvo::run_child(argv[2]);
  return korvo::run_parent();
}
