/*
 * Checks both quoting rules against tables of raw and expected text, then the two command
 * builders. The raw argument list and the joined command line are compared separately, so each
 * test shows which of the two carries the quoting.
 */
#include "updater/installer_command.h"

#include <gtest/gtest.h>

namespace korvo::updater {
namespace {

using Args = std::vector<std::string>;

TEST(InstallerCommand, WindowsQuoting) {
  const struct {
    const char* argument;
    // The literals are escaped twice: the row for a, backslash, quote, b expects a, three
    // backslashes, quote, b, because the one backslash is doubled and the quote gains its own.
    const char* written;
  } kCases[] = {
      {"abc", "abc"},
      {"", "\"\""},
      {"C:\\My Files\\data", "\"C:\\My Files\\data\""},
      {"a\tb", "\"a\tb\""},
      {"--url=https://x", "\"--url=https://x\""},
      {"C:\\plain\\path", "C:\\plain\\path"},
      {"say\"hi\"", "say\\\"hi\\\""},
      {"a\\\"b", "a\\\\\\\"b"},
      {"two words\\", "\"two words\\\\\""},
      {"end\\\\", "end\\\\"},
      {"q \"x\\\"", "\"q \\\"x\\\\\\\"\""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(quote_windows_argument(c.argument), c.written) << c.argument;
  }
}

TEST(InstallerCommand, MsiexecQuoting) {
  const struct {
    const char* argument;
    // In the -name="q" row, each quote becomes four, and only the part after the equals sign is
    // wrapped in two pairs of quotes.
    const char* written;
  } kCases[] = {
      {"abc", "abc"},
      {"C:\\path\\x", "C:\\path\\x"},
      {"", "\"\"\"\""},
      {"two words", "\"\"two words\"\""},
      {"say\"hi", "\"\"say\"\"\"\"hi\"\""},
      {"-name=a b", "-name=\"\"a b\"\""},
      {"-name=\"q\"", "-name=\"\"\"\"\"\"q\"\"\"\"\"\""},
      {"-a=b=c d", "-a=\"\"b=c d\"\""},
      {"--flag x", "\"\"--flag x\"\""},
      {"x=-y z", "\"\"x=-y z\"\""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(quote_msiexec_argument(c.argument), c.written) << c.argument;
  }
}

TEST(InstallerCommand, NsisSetupProgram) {
  const auto bare = nsis_installer_command("/tmp/u/setup.exe", {});
  EXPECT_EQ(bare.program, "/tmp/u/setup.exe");
  EXPECT_EQ(bare.arguments, (Args{"/P", "/UPDATE", "/R", "/ARGS"}));
  // With no own arguments, the line is the four switches alone; the setup path goes to program,
  // not to command_line.
  EXPECT_EQ(bare.command_line, "/P /UPDATE /R /ARGS");

  const auto with_args =
      nsis_installer_command("C:\\T\\setup.exe", {"abc", "C:\\My Files\\data", "a/b", ""});
  EXPECT_EQ(with_args.arguments,
            (Args{"/P", "/UPDATE", "/R", "/ARGS", "abc", "C:\\My Files\\data", "a/b", ""}));
  // The empty last argument appears as a quoted pair and a/b is enclosed for its slash, while the
  // argument list keeps both raw.
  EXPECT_EQ(with_args.command_line, "/P /UPDATE /R /ARGS abc \"C:\\My Files\\data\" \"a/b\" \"\"");
}

TEST(InstallerCommand, WindowsInstallerPackage) {
  const auto bare = msi_installer_command("C:\\T\\p.msi", {}, std::string("C:\\Windows"));
  EXPECT_EQ(bare.program, "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(bare.arguments, (Args{"/i", "C:\\T\\p.msi", "/passive", "/promptrestart",
                                  "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}));
  EXPECT_EQ(bare.command_line,
            "/i C:\\T\\p.msi /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");

  const auto with_args = msi_installer_command("C:\\Users\\Jane Doe\\Temp\\p.msi",
                                               {"abc", "two words", ""}, std::nullopt);
  EXPECT_EQ(with_args.program, "msiexec.exe");
  // abc stays plain, "two words" is wrapped in two quote pairs and the empty argument becomes four
  // quotes, all inside LAUNCHAPPARGS's own quotes.
  EXPECT_EQ(with_args.arguments.back(), "LAUNCHAPPARGS=\"abc \"\"two words\"\" \"\"\"\"\"");
  // Only in command_line is the package path, which holds a blank, enclosed in quotes.
  EXPECT_EQ(with_args.command_line,
            "/i \"C:\\Users\\Jane Doe\\Temp\\p.msi\" /passive /promptrestart AUTOLAUNCHAPP=True "
            "LAUNCHAPPARGS=\"abc \"\"two words\"\" \"\"\"\"\"");
}

}  // namespace
}  // namespace korvo::updater
