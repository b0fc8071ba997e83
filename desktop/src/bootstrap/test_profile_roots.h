// The roots that the bootstrap fetch trusts in a test build, when an end-to-end test names them.
//
// A test build (KORVO_SERVICE_PROFILE=test) reads the variable KORVO_TEST_BOOTSTRAP_ROOTS: the path
// of a PEM file whose certificates replace the compiled-in roots, so that a loopback server under a
// CA made at test time can answer for the test service's chat host. A release build reads nothing
// and always trusts its compiled-in set.
//
// Any thread.
#pragma once

#include <optional>
#include <string>

namespace korvo::bootstrap {

// The PEM text to trust instead of the compiled-in roots, or nothing for those roots. A named file
// that cannot be read gives an empty text, which trusts no server at all.
std::optional<std::string> test_profile_roots();

}  // namespace korvo::bootstrap
