// The command lines that start an update's installer in update mode, passive, with the running
// program's own arguments, so that the installer can start the program again as it was started.
//
//   NSIS setup program   {setup} /P /UPDATE /R /ARGS {own arguments, Windows-quoted}
//   Windows Installer    {SYSTEMROOT}\System32\msiexec.exe /i {package} /passive /promptrestart
//                        AUTOLAUNCHAPP=True LAUNCHAPPARGS="{own arguments, msiexec-quoted}"
//
// Windows quoting, for a program that reads its command line by the usual rules: an argument that
// is empty or holds a blank, a tab or a slash is enclosed in double quotes; a double quote in it is
// written as a backslash and the quote, with the backslashes right before it doubled; in an
// enclosed argument the backslashes at its end are doubled before the closing quote.
//
// msiexec quoting, inside the LAUNCHAPPARGS property: an argument that is neither empty nor holds a
// blank or a double quote is written unchanged; an empty one becomes four double quotes; otherwise
// each double quote becomes four, and the argument is enclosed in two pairs of double quotes,
// except that one which begins with "-" and holds "=" has only the part after its first "="
// enclosed.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installer_launcher.h"

namespace korvo::updater {

std::string quote_windows_argument(std::string_view argument);
std::string quote_msiexec_argument(std::string_view argument);

platform::InstallerCommand nsis_installer_command(const std::string& setup_path,
                                                  const std::vector<std::string>& own_arguments);

// `system_root` is the value of SYSTEMROOT when it is set and valid text; without it the program
// is "msiexec.exe", found by the system.
platform::InstallerCommand msi_installer_command(const std::string& package_path,
                                                 const std::vector<std::string>& own_arguments,
                                                 const std::optional<std::string>& system_root);

}  // namespace korvo::updater
