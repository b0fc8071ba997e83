// Runs test code against a system trust store of the test's own making, without touching the
// machine's: a child process gets a private mount namespace in which a folder holding the test CA
// stands in for /etc/ssl/certs. A release build trusts exactly what it always trusts; only the
// child's view of the file system changes.
//
// The namespace needs root, or unprivileged user namespaces; where neither is available the run
// reports kNoNamespace and the caller skips. Test code only.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "testing/test_ca.h"

namespace korvo::testing {

// The exit code of run_with_system_store when no private mount namespace can be made here.
inline constexpr int kNoNamespace = 77;

// A fresh folder holding `ca` the way the system's store does: in the bundle file
// ca-certificates.crt and under its hashed name. The caller removes it.
std::filesystem::path make_store_folder(const TestCa& ca, std::string_view tag);

// Runs `body` in a forked child that sees `folder` in place of /etc/ssl/certs, and returns the
// child's exit code (what `body` returned), kNoNamespace, or 128 when the child did not exit.
int run_with_system_store(const std::filesystem::path& folder, const std::function<int()>& body);

}  // namespace korvo::testing
