/*
 * Implements the one-shot answer. A heap State holds the command name, the responder and an atomic
 * answered flag, so moving a Resolver moves only the pointer. resolve and reject both go through
 * deliver, whose atomic exchange lets exactly one answer reach send; the destructor claims the
 * same flag to send the dropped-answer error when nobody answered.
 */
#include "app/resolver.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "json/json_writer.h"

namespace korvo::app {

std::string dropped_answer_text(std::string_view command) {
  return fmt::format("command {} ended without an answer", command);
}

Resolver::Resolver(std::string command, Responder responder) : state_(std::make_unique<State>()) {
  state_->command = std::move(command);
  state_->responder = std::move(responder);
}

Resolver::~Resolver() {
  // A moved-from Resolver has a null state_ and stays silent; the exchange keeps a late destructor
  // from adding a second answer.
  if (state_ && !state_->answered.exchange(true)) {
    send(Answer{false, json::json_string(dropped_answer_text(state_->command))});
  }
}

void Resolver::resolve(std::string json) { deliver(Answer{true, std::move(json)}); }

void Resolver::reject(std::string_view error_text) {
  deliver(Answer{false, json::json_string(error_text)});
}

bool Resolver::answered() const { return state_ && state_->answered.load(); }

void Resolver::deliver(Answer answer) {
  if (state_->answered.exchange(true)) {
#ifndef NDEBUG
    std::fprintf(stderr, "command %s answered twice\n", state_->command.c_str());
    std::abort();
#endif
    return;
  }
  send(std::move(answer));
}

void Resolver::send(Answer answer) {
  // With an empty responder the answer is discarded, but the flag is still set.
  if (state_->responder) state_->responder(std::move(answer));
}

}  // namespace korvo::app
