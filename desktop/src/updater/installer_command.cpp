/*
 * Builds installer commands twice over: a raw argument list, and a flat command line where only
 * the own arguments and the package path are quoted. NSIS gets the fixed update switches, then the
 * own arguments Windows-quoted. msiexec gets the own arguments msiexec-quoted and joined into one
 * LAUNCHAPPARGS value. A change to one list has to be mirrored in the other, since callers and
 * tests compare both.
 */
#include "updater/installer_command.h"

namespace korvo::updater {
namespace {

// These are written unquoted; passed through quote_windows_argument, their slash would enclose
// each in double quotes.
constexpr const char* kUpdateSwitches[] = {"/P", "/UPDATE", "/R", "/ARGS"};

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ' ';
    out += item;
  }
  return out;
}

std::string replace_all(std::string_view text, char from, std::string_view to) {
  std::string out;
  for (char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string quote_windows_argument(std::string_view argument) {
  // A slash also encloses an argument: a/b is written in quotes, as the NSIS test expects.
  const bool enclose = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
  std::string out = enclose ? "\"" : "";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a double quote, where each must be doubled.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  // Trailing backslashes are doubled only when a closing quote follows them: "two words\" ends in
  // two backslashes, while the unenclosed "end\\" keeps its two.
  out.append(enclose ? 2 * backslashes : backslashes, '\\');
  if (enclose) out += '"';
  return out;
}

std::string quote_msiexec_argument(std::string_view argument) {
  if (argument.empty()) return "\"\"\"\"";
  if (argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
  const std::string escaped = replace_all(argument, '"', "\"\"\"\"");
  const std::size_t equals = escaped.find('=');
  // Only a leading minus together with an equals sign gets the split form: -name=a b becomes
  // -name=""a b"", but x=-y z is enclosed whole.
  if (escaped.front() == '-' && equals != std::string::npos) {
    return escaped.substr(0, equals) + "=\"\"" + escaped.substr(equals + 1) + "\"\"";
  }
  return "\"\"" + escaped + "\"\"";
}

platform::InstallerCommand nsis_installer_command(const std::string& setup_path,
                                                  const std::vector<std::string>& own_arguments) {
  platform::InstallerCommand command;
  command.program = setup_path;
  std::vector<std::string> written;
  for (const char* update_switch : kUpdateSwitches) {
    command.arguments.emplace_back(update_switch);
    written.emplace_back(update_switch);
  }
  for (const auto& argument : own_arguments) {
    command.arguments.push_back(argument);
    written.push_back(quote_windows_argument(argument));
  }
  command.command_line = join(written);
  return command;
}

platform::InstallerCommand msi_installer_command(const std::string& package_path,
                                                 const std::vector<std::string>& own_arguments,
                                                 const std::optional<std::string>& system_root) {
  std::vector<std::string> launch_arguments;
  for (const auto& argument : own_arguments) {
    launch_arguments.push_back(quote_msiexec_argument(argument));
  }
  platform::InstallerCommand command;
  command.program = system_root ? *system_root + "\\System32\\msiexec.exe" : "msiexec.exe";
  command.arguments = {"/i",
                       package_path,
                       "/passive",
                       "/promptrestart",
                       "AUTOLAUNCHAPP=True",
                       "LAUNCHAPPARGS=\"" + join(launch_arguments) + "\""};
  // The package's path is quoted too: a temporary folder under a user name with a blank would
  // otherwise reach msiexec as two arguments.
  std::vector<std::string> written = command.arguments;
  // Index 1 is the package path in the list above; it is the only item requoted, because the
  // others are fixed text or already quoted.
  written[1] = quote_windows_argument(package_path);
  command.command_line = join(written);
  return command;
}

}  // namespace korvo::updater
