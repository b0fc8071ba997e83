// The fatal paths of start-up, each in a child process (death tests).
#include "shell/context_thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "config/app_context.h"
#include "shell/startup.h"

namespace korvo::shell {
namespace {

TEST(ContextThread, BuildsOnAThreadOfItsOwnAndHandsTheValueBack) {
  const std::thread::id main_thread = std::this_thread::get_id();
  std::thread::id builder;
  const std::string built =
      build_on_context_thread<std::string>([&]() -> Result<std::string, std::string> {
        builder = std::this_thread::get_id();
        // Deep enough to need more than a small default stack.
        volatile char frame[4 << 20];
        frame[0] = 'k';
        frame[sizeof frame - 1] = 'v';
        return std::string{frame[0], frame[sizeof frame - 1]};
      });
  EXPECT_EQ(built, "kv");
  EXPECT_NE(builder, main_thread);
}

TEST(ContextThreadDeathTest, AThreadThatCannotBeMadeEndsTheProcessWithTheSystemsError) {
  // No system gives a thread a stack of 1 PiB.
  EXPECT_DEATH(
      run_on_context_thread([]() -> Result<void, std::string> { return {}; }, std::size_t{1} << 50),
      "^unable to create thread with 8MiB stack: .+ \\(os error [0-9]+\\)\n$");
}

TEST(ContextThreadDeathTest, AFailedBuildEndsTheProcessFromItsThread) {
  EXPECT_DEATH(build_on_context_thread<int>([]() -> Result<int, std::string> {
                 return make_unexpected(std::string("window pattern `ma[in` does not parse"));
               }),
               "^window pattern `ma\\[in` does not parse\n$");
}

TEST(StartupDeathTest, AFailedContextBuildShowsNoWindowAndAborts) {
  // The whole start-up, up to the context: nothing of the host has run when it aborts.
  EXPECT_DEATH(run_korvo_desktop(0, nullptr,
                                 []() -> Result<config::AppContext, std::string> {
                                   return make_unexpected(std::string("no context"));
                                 }),
               "^no context\n$");
}

TEST(StartupDeathTest, AHostThatCannotStartIsAFatalError) {
  EXPECT_DEATH(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        run_korvo_desktop(0, nullptr, []() -> Result<config::AppContext, std::string> {
          config::NoIconSource icons;
          return config::build_app_context(config::EmbeddedAssets(), icons);
        });
      },
      "^error while running Korvo Desktop: failed to initialise GTK: cannot open the display\n$");
}

}  // namespace
}  // namespace korvo::shell
