// The program as the driver starts it, in a private mount namespace whose /etc/ssl/certs is a
// folder of the test's making (testing/system_store.h): the program then trusts a test's CA through
// the system's store, as its updater and transfers do, while the machine's store stays as it is.
//
// write_namespace_wrapper writes an executable shell script at `script` that runs `program` with
// the script's own arguments in such a namespace (as root, or as root of a user namespace of its
// own otherwise). Given an `exit_file`, the script waits for the program and writes its exit
// status there by a rename, so the file is whole once it exists; otherwise the program takes the
// script's place. Where no private mount namespace can be made, can_make_private_mount_namespace()
// is false and a test skips.
//
// Test support. Threads: any.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace korvo::e2e {

bool can_make_private_mount_namespace();

Result<void, std::string> write_namespace_wrapper(
    const std::filesystem::path& script, const std::filesystem::path& store,
    const std::string& program, const std::optional<std::filesystem::path>& exit_file = {});

}  // namespace korvo::e2e
