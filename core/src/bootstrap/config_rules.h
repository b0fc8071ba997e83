// The fixed rules a bootstrap configuration must meet before the program trusts it: the security
// floor, the endpoint rules (endpoint_rules.h), the ranges of the limits and the form of the
// version texts.
//
// Nothing in the configuration, the envelope or the environment changes the rules, and they never
// change the record. Pure function; any thread.
#pragma once

#include "base/result.h"
#include "bootstrap/bootstrap_error.h"
#include "bootstrap/client_config.h"

namespace korvo {

// Runs the four groups in order (floor, endpoints, limits, versions) and stops at the first group
// that fails. The floor reports every broken rule at once; the other groups their first failure.
// The error is SecurityFloorDowngrade, EndpointRejected or InvalidConfigValue.
Result<void, BootstrapError> validate_config(const ClientBootstrapConfig& config);

}  // namespace korvo
