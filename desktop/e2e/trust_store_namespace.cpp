/*
 * Writes a shell script that re-runs itself under unshare in a private mount namespace,
 * bind-mounts the given store folder over /etc/ssl/certs, and then runs the program with the
 * script's arguments. The KORVO_E2E_IN_NAMESPACE variable marks the second pass, so the copy
 * inside the namespace goes straight to the mount.
 */
#include "e2e/trust_store_namespace.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace korvo::e2e {

// Root can unshare a mount namespace directly; otherwise a throwaway user namespace runs `true`,
// and an exit status of zero shows that unsharing works here.
bool can_make_private_mount_namespace() {
  return ::geteuid() == 0 || std::system("unshare --map-root-user --mount true 2>/dev/null") == 0;
}

Result<void, std::string> write_namespace_wrapper(
    const std::filesystem::path& script, const std::filesystem::path& store,
    const std::string& program, const std::optional<std::filesystem::path>& exit_file) {
  // exec makes the program take the shell's place, so the program's exit status becomes the
  // script's.
  std::string run = fmt::format("exec '{}' \"$@\"\n", program);
  if (exit_file) {
    const std::string exit_path = exit_file->string();
    // The shell waits for the program instead, writes its status to a .tmp file and renames it, so
    // a reader never sees a partial file; it then exits with the same status.
    run = fmt::format(
        "'{0}' \"$@\"\n"
        "status=$?\n"
        "echo $status > '{1}.tmp' && mv '{1}.tmp' '{1}'\n"
        "exit $status\n",
        program, exit_path);
  }
  const std::string text = fmt::format(
      "#!/bin/sh\n"
      "if [ -z \"$KORVO_E2E_IN_NAMESPACE\" ]; then\n"
      "  export KORVO_E2E_IN_NAMESPACE=1\n"
      "  if [ \"$(id -u)\" = 0 ]; then exec unshare --mount --propagation private \"$0\" \"$@\"; "
      "fi\n"
      "  exec unshare --map-root-user --mount --propagation private \"$0\" \"$@\"\n"
      "fi\n"
      "mount --bind '{}' /etc/ssl/certs || exit 97\n"
      "{}",
      store.string(), run);
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << text;
    // The stream is checked after the write, and the block closes the file before chmod runs.
    if (!out) return make_unexpected("cannot write " + script.string());
  }
  // 0700 lets only the owner read, write and run the script.
  if (::chmod(script.c_str(), 0700) != 0) return make_unexpected("cannot run " + script.string());
  return {};
}

}  // namespace korvo::e2e
