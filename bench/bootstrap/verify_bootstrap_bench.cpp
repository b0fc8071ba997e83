// verify_bootstrap on envelopes of the largest accepted size (64 KiB) and of a typical size: the
// size check, the envelope's JSON, key decoding and the strict point checks, Ed25519 over the
// configuration text, then reading and validating the configuration.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bootstrap/bootstrap_test_signer.h"
#include "bootstrap/verify_bootstrap.h"

namespace {

using korvo::bootstrap_test::signed_envelope;
using korvo::bootstrap_test::TestSigner;
using korvo::bootstrap_test::valid_config_json;

// A valid envelope of exactly `size` bytes: the configuration grows by a member the reader skips,
// and white space after the envelope makes up the last few bytes.
std::string envelope_of_size(const TestSigner& signer, std::size_t size) {
  std::string envelope = signed_envelope(signer, valid_config_json(1700000000));
  const std::size_t base = envelope.size();
  if (size > base + 32) {
    const std::string padding(size - base - 32, 'p');
    envelope = signed_envelope(signer, valid_config_json(1700000000, padding));
  }
  if (envelope.size() > size) std::abort();
  envelope.append(size - envelope.size(), ' ');
  return envelope;
}

void run(benchmark::State& state, std::size_t size) {
  const TestSigner signer = TestSigner::fixture();
  const std::string pinned = signer.public_key_b64url();
  const std::string envelope = envelope_of_size(signer, size);
  if (!korvo::verify_bootstrap(korvo::as_bytes(envelope), pinned)) std::abort();
  for (auto _ : state) {
    auto result = korvo::verify_bootstrap(korvo::as_bytes(envelope), pinned);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * envelope.size()));
}

void BM_VerifyBootstrap64KiB(benchmark::State& state) {
  run(state, korvo::kMaxBootstrapEnvelopeBytes);
}
BENCHMARK(BM_VerifyBootstrap64KiB);

void BM_VerifyBootstrap1KiB(benchmark::State& state) { run(state, 1024); }
BENCHMARK(BM_VerifyBootstrap1KiB);

}  // namespace

BENCHMARK_MAIN();
