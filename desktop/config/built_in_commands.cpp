/*
 * Joins prefix, group, a bar and command, so ("dialog", "open") gives "plugin:dialog|open".
 */
#include "config/built_in_commands.h"

namespace korvo::config {

// Builds the string by appending in place rather than concatenating temporaries; an empty group or
// command still yields the bars, e.g. ("app", "") gives "plugin:app|".
std::string built_in_command_name(std::string_view group, std::string_view command) {
  std::string name(kBuiltInPrefix);
  name += group;
  name += '|';
  name += command;
  return name;
}

}  // namespace korvo::config
