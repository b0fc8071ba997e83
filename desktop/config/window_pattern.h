// A window pattern of the grants: a window label, matched exactly.
//
// Immutable after parse; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace korvo::config {

class WindowPattern {
 public:
  // The pattern, or why it is not one: a label is one or more of a-z, A-Z, 0-9, '-', '_'.
  static Result<WindowPattern, std::string> parse(std::string_view text);

  bool matches(std::string_view label) const { return label == label_; }
  const std::string& text() const { return label_; }

 private:
  explicit WindowPattern(std::string label) : label_(std::move(label)) {}
  std::string label_;
};

}  // namespace korvo::config
