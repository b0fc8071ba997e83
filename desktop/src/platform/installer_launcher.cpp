/*
 * Maps a failed ShellExecuteW result to readable text: five codes are passed to the caller's
 * system_message and tagged with their number, while the others get fixed text or a generic line
 * with the raw result.
 */
#include "platform/installer_launcher.h"

#include <string>

namespace korvo::platform {

std::string shell_execute_failure_text(std::intptr_t result,
                                       const std::function<std::string(int)>& system_message) {
  switch (result) {
    case 0:
      return "the system is out of memory or resources";
    case 2:
    case 3:
    case 5:
    case 8:
    case 11: {
      // The cast loses nothing, because only values 2 to 11 reach it.
      const int code = static_cast<int>(result);
      return system_message(code) + " (os error " + std::to_string(code) + ")";
    }
    case 26:
      return "a sharing violation occurred";
    case 27:
    case 31:
      return "no application is associated with the installer";
    case 28:
    case 29:
    case 30:
      return "the DDE transaction failed";
    case 32:
      return "the specified DLL was not found";
    default:
      return "ShellExecuteW failed with code " + std::to_string(result);
  }
}

}  // namespace korvo::platform
