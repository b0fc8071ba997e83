// Sets or unsets environment variables for the life of a scope and puts the old values back at its
// end. The environment is process-wide: use it only where no other thread reads the variables.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvo::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets `name` to `value`, or unsets it when `value` is nothing.
  ScopedEnv& set(const std::string& name, std::optional<std::string> value);
  ScopedEnv& unset(const std::string& name) { return set(name, std::nullopt); }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace korvo::testing
