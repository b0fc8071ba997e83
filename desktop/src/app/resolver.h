// Resolver: the one-shot answer channel of a command invocation.
//
// Every invocation is answered exactly once. The answer goes to the page through a Responder that
// the host's command bridge supplies; it is called on whichever thread answers, so a bridge that
// must answer on the UI thread posts from there. A second answer is a programming error: debug
// builds stop on it, other builds ignore it. A resolver dropped unanswered answers with an error,
// so that a page is never left waiting.
//
// Ownership: a Resolver owns its Responder; it can be moved (into a task) but not copied.
// Threads: resolve() and reject() may be called from any thread, also concurrently.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "base/task_function.h"

namespace korvo::app {

// What goes back to the page: success with a JSON text, or failure with a JSON value that is
// always a string (the error text).
struct Answer {
  bool ok = false;
  std::string json;

  bool operator==(const Answer&) const = default;
};

using Responder = UniqueFunction<void(Answer)>;

class Resolver {
 public:
  // `command` names the invocation in the texts of a dropped answer.
  Resolver(std::string command, Responder responder);
  Resolver(Resolver&&) noexcept = default;
  Resolver& operator=(Resolver&&) = delete;
  ~Resolver();

  // Success, with a compact JSON text (the text "null" when there is no result).
  void resolve(std::string json);
  // Failure, with the plain error text; the page receives it as a JSON string.
  void reject(std::string_view error_text);

  bool answered() const;

 private:
  struct State {
    std::string command;
    Responder responder;
    std::atomic<bool> answered{false};
  };
  void deliver(Answer answer);  // the first answer goes out; a second one is a programming error
  void send(Answer answer);

  std::unique_ptr<State> state_;
};

// The error of an invocation that was dropped without an answer.
std::string dropped_answer_text(std::string_view command);

}  // namespace korvo::app
