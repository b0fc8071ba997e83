// The cached bootstrap envelope: bootstrap-envelope.json in the application data folder, the text
// of the last envelope that a live fetch accepted, exactly as received.
//
// The file serves twice: as the fallback when the service cannot be reached, and as the baseline
// of the rollback test. It is trusted only after it verifies again. It is replaced in one step (a
// temporary file in the same folder, flushed, then renamed over it), so a crash or two fetches at
// once leave the old envelope or the new one, never a mix of both.
//
// Any thread; concurrent writers each use a temporary file of their own, and the last rename wins.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bootstrap/verified_bootstrap.h"

namespace korvo::bootstrap {

inline constexpr std::string_view kEnvelopeCacheFileName = "bootstrap-envelope.json";

// app_data_dir() joined with bootstrap-envelope.json.
std::filesystem::path envelope_cache_path();

// The cached envelope, verified against `pinned_key_b64url`; nothing when the file cannot be read
// or does not verify. Says nothing either way and leaves the file alone.
std::optional<VerifiedBootstrap> load_cached_bootstrap(const std::filesystem::path& path,
                                                       std::string_view pinned_key_b64url);

// Creates the file's folder (and those above it) and replaces the file with `text`. The error is
// for tests; the fetch ignores it.
Result<void, std::string> store_cached_envelope(const std::filesystem::path& path,
                                                std::string_view text);

}  // namespace korvo::bootstrap
