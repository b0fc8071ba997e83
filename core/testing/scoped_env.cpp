/*
 * Saves each variable's previous value before changing it, and restores the saved values in
 * reverse order when destroyed.
 */
#include "testing/scoped_env.h"

#include <cstdlib>

namespace korvo::testing {
namespace {

void apply(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::~ScopedEnv() {
  // Reverse order matters when a name is set twice: if X was unset, then set to a, then to b, X
  // goes back to a and is finally unset.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
}

ScopedEnv& ScopedEnv::set(const std::string& name, std::optional<std::string> value) {
  const char* old = std::getenv(name.c_str());
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  apply(name, value);
  return *this;
}

}  // namespace korvo::testing
