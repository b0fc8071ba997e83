/*
 * Tests dispatch over a five-entry table of bodies that record what they saw in a global Observed,
 * which each fixture points at its own instance. The Dispatch fixture builds each invocation from
 * a JSON text with a responder that appends the answer under a mutex and wakes waiters, so
 * asynchronous answers can be awaited. Latches hold asynchronous bodies inside their tasks, to
 * show that dispatch returned before any answer came and that tasks run at the same time.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/task_runtime.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "platform/fake/fake_host.h"

namespace korvo::app {
namespace {

// What the test bodies saw; reset by each test's fixture.
struct Observed {
  // Atomic because asynchronous bodies count from runtime threads while the test thread reads it.
  std::atomic<int> runs{0};
  // upload_body writes this under mutex from a task; notify_body writes it unguarded, as it runs
  // synchronously on the test thread.
  std::thread::id thread;
  std::mutex mutex;
  std::latch* hold = nullptr;  // an asynchronous body waits here when set
};
// A global because a CommandBody is a plain function pointer and cannot capture the fixture.
Observed* observed = nullptr;

// Reads title before body, so with both missing the error names title; any argument error returns
// before runs is counted.
CommandResult notify_body(CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(std::string title, call.args().required_text("title"));
  KORVO_ASSIGN_OR_RETURN(std::string body, call.args().required_text("body"));
  ++observed->runs;
  observed->thread = std::this_thread::get_id();
  return null_json();
}

// optional_text and optional_bool give no value for an absent key, and the async test shows the
// same for an explicit null: "noCompress":null answers false.
CommandResult upload_body(CommandCall& call) {
  KORVO_ASSIGN_OR_RETURN(std::string path, call.args().required_text("path"));
  KORVO_ASSIGN_OR_RETURN(auto base_url, call.args().optional_text("baseUrl"));
  KORVO_ASSIGN_OR_RETURN(auto no_compress, call.args().optional_bool("noCompress"));
  {
    std::lock_guard lock(observed->mutex);
    observed->thread = std::this_thread::get_id();
  }
  // Waits before counting or emitting, so a test can check that nothing was answered while the
  // body is held.
  if (observed->hold != nullptr) observed->hold->arrive_and_wait();
  ++observed->runs;
  call.host().emit("korvo-upload-progress", R"({"done":1,"total":1})");
  json::JsonWriter out;
  out.begin_object().key("path").string(path).key("baseUrl");
  // An absent baseUrl is written as JSON null, keeping the key in the result either way.
  base_url ? out.string(*base_url) : out.null();
  out.key("noCompress").boolean(no_compress.value_or(false)).end_object();
  return JsonText{out.take()};
}

CommandResult failing_body(CommandCall&) {
  return make_unexpected(std::string("failed to open \"a.txt\": gone"));
}

CommandResult state_body(CommandCall& call) {
  // The fixture's context has no bootstrap state, so this returns the unavailable-state error and
  // never reaches null_json.
  KORVO_ASSIGN_OR_RETURN(auto state, call.bootstrap_state());
  (void)state;
  return null_json();
}

CommandResult window_body(CommandCall& call) {
  auto window = call.host().find_window("main");
  if (!window) return make_unexpected(std::string("main window not found"));
  KORVO_RETURN_IF_ERROR(window->show());
  // Answers the caller's window label, which the fixture sets to "control", quoted as a JSON
  // string.
  return string_json(call.page().window_label);
}

// Pairs each body with a mode so both sync and async paths are covered, including an async body
// whose only outcome is the state error.
const CommandSpec kTable[] = {
    {"korvo_notify", CommandMode::kSync, &notify_body},
    {"korvo_upload_file", CommandMode::kAsync, &upload_body},
    {"korvo_drive_open", CommandMode::kSync, &failing_body},
    {"korvo_fetch_bootstrap", CommandMode::kAsync, &state_body},
    {"korvo_focus_window", CommandMode::kSync, &window_body},
};

class Dispatch : public ::testing::Test {
 protected:
  // Every body reaches this fixture's state through the global; the destructor clears it so later
  // tests cannot touch a dead instance.
  Dispatch() { observed = &seen_; }
  ~Dispatch() override { observed = nullptr; }

  // Dispatches and returns whether the name was handled; the answer lands in answers_.
  bool call(const std::string& command, const std::string& args_json) {
    return call_with(context_, command, args_json);
  }

  bool call_with(const CommandContext& context, const std::string& command,
                 const std::string& args_json) {
    auto args = json::parse_json_value(args_json);
    EXPECT_TRUE(args) << args_json;
    // The page is fixed as window "control"; each answer may come from a task thread, hence the
    // lock.
    Invocation invocation(command, std::move(*args), CallerPage{"control", "app://control"},
                          [this](Answer answer) {
                            std::lock_guard lock(mutex_);
                            answers_.push_back(std::move(answer));
                            answered_.notify_all();
                          });
    return dispatch(kTable, std::move(invocation), context);
  }

  std::vector<Answer> answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

  // Returns the first answer only, so it suits tests that expect a single answer.
  Answer wait_for_answer() {
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this] { return !answers_.empty(); });
    return answers_.front();
  }

  Observed seen_;
  platform::FakeHost host_;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<Answer> answers_;
  TaskRuntime runtime_;  // after what the tasks use: its end waits for them
  // Host and runtime only; the bootstrap state and every later service stay null.
  CommandContext context_{&host_, &runtime_, nullptr};
};

// The unknown key "extra" is ignored; only the keys a body asks for are read.
TEST_F(Dispatch, SyncCommandIsAnsweredOnTheCallingThreadBeforeReturning) {
  host_.add_window("main");
  EXPECT_TRUE(call("korvo_notify", R"({"title":"t","body":"b","extra":1})"));
  EXPECT_EQ(answers(), std::vector<Answer>{(Answer{true, "null"})});
  EXPECT_EQ(seen_.thread, std::this_thread::get_id());

  EXPECT_TRUE(call("korvo_focus_window", "{}"));
  EXPECT_EQ(answers().back(), (Answer{true, R"("control")"}));
  EXPECT_EQ(host_.log(), std::vector<std::string>{"show main"});
}

TEST_F(Dispatch, AsyncCommandReturnsAtOnceAndItsTaskAnswers) {
  // Two parties: the body in its task and this thread, so the body cannot finish until the test
  // has seen no answer.
  std::latch hold(2);
  seen_.hold = &hold;
  EXPECT_TRUE(call("korvo_upload_file", R"({"path":"/tmp/a","noCompress":null})"));
  EXPECT_TRUE(answers().empty());  // the body is held inside its task
  hold.arrive_and_wait();
  EXPECT_EQ(wait_for_answer(),
            (Answer{true, R"({"path":"/tmp/a","baseUrl":null,"noCompress":false})"}));
  {
    std::lock_guard lock(seen_.mutex);
    EXPECT_NE(seen_.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(
      host_.events(),
      (std::vector<platform::EmittedEvent>{{"korvo-upload-progress", R"({"done":1,"total":1})"}}));
}

// Six bodies each wait on a latch of six, so the test can only finish if the runtime runs all six
// tasks at once.
TEST_F(Dispatch, AsyncInvocationsRunAsIndependentTasks) {
  constexpr int kCalls = 6;
  std::latch hold(kCalls);  // every body waits until all of them run at once
  seen_.hold = &hold;
  {
    // A local runtime whose end waits for the six tasks, so all answers exist once the block
    // closes.
    TaskRuntime runtime;  // its end waits for the tasks
    const CommandContext context{&host_, &runtime, nullptr};
    for (int i = 0; i < kCalls; ++i) {
      EXPECT_TRUE(
          call_with(context, "korvo_upload_file", R"({"path":"p","baseUrl":"https://b.example"})"));
    }
  }
  EXPECT_EQ(answers().size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(seen_.runs.load(), kCalls);
}

// Each case gives one rejection, naming the first key the body failed to read, and no case reaches
// the counter.
TEST_F(Dispatch, ArgumentErrorsComeInTheBodysOrderAndStopIt) {
  struct Case {
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {R"({})",
       "invalid args `title` for command `korvo_notify`: command korvo_notify missing required "
       "key title"},
      {R"({"title":"only"})",
       "invalid args `body` for command `korvo_notify`: command korvo_notify missing required key "
       "body"},
      {R"({"body":"b","title":5})",
       "invalid args `title` for command `korvo_notify`: invalid type: integer `5`, expected a "
       "string"},
      {R"({"title":null,"body":null})",
       "invalid args `title` for command `korvo_notify`: invalid type: null, expected a string"},
      {R"(["t","b"])",
       "invalid args `title` for command `korvo_notify`: command korvo_notify missing required "
       "key title"},
  };
  for (const Case& c : cases) {
    answers_.clear();
    EXPECT_TRUE(call("korvo_notify", c.args));
    ASSERT_EQ(answers().size(), 1u) << c.args;
    EXPECT_EQ(answers()[0], (Answer{false, json::json_string(c.error)})) << c.args;
  }
  EXPECT_EQ(seen_.runs.load(), 0);
}

// path is required and read first, so its absence is reported rather than the bad noCompress
// value, and the rejection comes from the task thread.
TEST_F(Dispatch, AsyncArgumentErrorIsAnsweredFromTheTask) {
  std::thread::id answered_on;
  Invocation invocation("korvo_upload_file", *json::parse_json_value(R"({"noCompress":"yes"})"),
                        CallerPage{}, [&](Answer answer) {
                          std::lock_guard lock(mutex_);
                          answered_on = std::this_thread::get_id();
                          answers_.push_back(std::move(answer));
                          answered_.notify_all();
                        });
  EXPECT_TRUE(dispatch(kTable, std::move(invocation), context_));
  EXPECT_EQ(wait_for_answer(),
            (Answer{false, json::json_string("invalid args `path` for command `korvo_upload_file`: "
                                             "command korvo_upload_file missing required key "
                                             "path")}));
  std::lock_guard lock(mutex_);
  EXPECT_NE(answered_on, std::this_thread::get_id());
}

// The error's inner quotes are escaped when the text is answered as a JSON string.
TEST_F(Dispatch, FailureIsTheErrorTextAsAJsonString) {
  EXPECT_TRUE(call("korvo_drive_open", "{}"));
  EXPECT_EQ(answers(), std::vector<Answer>{(Answer{false, R"("failed to open \"a.txt\": gone")"})});
}

// The body fails at its first step, so the answer is the unavailable-state text for this command.
TEST_F(Dispatch, MissingSharedStateAnswersBeforeTheBodyRuns) {
  EXPECT_TRUE(call("korvo_fetch_bootstrap", "{}"));
  EXPECT_EQ(wait_for_answer(),
            (Answer{false, R"("state not available for command korvo_fetch_bootstrap")"}));
}

// Matching is byte-exact: no case folding, trimming, prefix match or plugin-style qualified name
// finds korvo_notify.
TEST_F(Dispatch, OtherNamesAreNotHandled) {
  for (const char* name : {"KORVO_NOTIFY", "korvo_Notify", "korvo_notify ", " korvo_notify",
                           "korvo_notif", "korvo_notifyx", "", "plugin:korvo|korvo_notify"}) {
    answers_.clear();
    EXPECT_FALSE(call(name, R"({"title":"t","body":"b"})")) << name;
    EXPECT_EQ(answers(),
              std::vector<Answer>{(Answer{
                  false, json::json_string(std::string("command ") + name + " not found")})});
  }
  EXPECT_EQ(seen_.runs.load(), 0);
}

}  // namespace
}  // namespace korvo::app
