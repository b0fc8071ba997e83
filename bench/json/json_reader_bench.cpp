// The JSON reader on 64 KiB inputs: a record padded with unknown members, a document that is one
// deep run of `[`, and a generic value; plus the writer on an inner-header-sized record.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "json/json_record.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace {

using korvo::json::JsonValue;
using korvo::json::RecordSchema;

constexpr std::size_t kSize = 64 * 1024;

struct Envelope {
  std::uint64_t schema_version = 0;
  std::string alg, public_key, config_json, signature;
};

const RecordSchema<Envelope>& envelope_schema() {
  static const auto schema = RecordSchema<Envelope>("BootstrapEnvelope")
                                 .field("schemaVersion", &Envelope::schema_version)
                                 .field("alg", &Envelope::alg)
                                 .field("publicKey", &Envelope::public_key)
                                 .field("configJson", &Envelope::config_json)
                                 .field("signature", &Envelope::signature);
  return schema;
}

// A 64 KiB envelope: the five members, with unknown members of mixed shapes in between.
std::string padded_envelope() {
  std::string text = R"({"schemaVersion":1,"alg":"Ed25519",)";
  text += R"("publicKey":"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo",)";
  text += R"("configJson":"{\"endpoints\":{\"chatOrigin\":\"https://chat.example\"}}",)";
  int i = 0;
  const std::string tail =
      R"("signature":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})";
  while (text.size() + tail.size() < kSize - 200) {
    text +=
        "\"unknown" + std::to_string(i++) +
        R"(":{"list":[1,-2.5e3,true,null,"text with \"escapes\" \u00e9"],"nested":{"a":[[]]}},)";
  }
  text += tail;
  return text;
}

void BM_RecordWithUnknownMembers(benchmark::State& state) {
  const std::string text = padded_envelope();
  for (auto _ : state) {
    auto r = korvo::json::decode_record(text, envelope_schema());
    if (!r) std::abort();
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RecordWithUnknownMembers);

// 64 KiB of `[` as the value of an unknown member: skipped to the end, then "EOF while parsing a
// list".
void BM_DeepUnknownMember(benchmark::State& state) {
  const std::string text = R"({"x":)" + std::string(kSize - 5, '[');
  for (auto _ : state) {
    auto r = korvo::json::decode_record(text, envelope_schema());
    if (r) std::abort();
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DeepUnknownMember);

// 64 KiB of `[` as a whole envelope: the array form stops at the first element.
void BM_DeepDocument(benchmark::State& state) {
  const std::string text(kSize, '[');
  for (auto _ : state) {
    auto r = korvo::json::decode_record(text, envelope_schema());
    if (r) std::abort();
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DeepDocument);

void BM_GenericValue(benchmark::State& state) {
  const std::string text = padded_envelope();
  for (auto _ : state) {
    auto r = korvo::json::parse_json_value(text);
    if (!r) std::abort();
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GenericValue);

// A header-like record with 4,096 hashes and frame sizes (the largest inner header).
void BM_WriteLargeHeader(benchmark::State& state) {
  const std::string hash(64, 'a');
  std::size_t bytes = 0;
  for (auto _ : state) {
    korvo::json::JsonWriter w;
    w.begin_object().key("originalFilename").string("report \"final\".pdf");
    w.key("ciphertextHashList").begin_array();
    for (int i = 0; i < 4096; ++i) w.string(hash);
    w.end_array().key("chunkFrameSizes").begin_array();
    for (int i = 0; i < 4096; ++i) w.u64(4194336);
    w.end_array().end_object();
    bytes = w.str().size();
    benchmark::DoNotOptimize(w.str().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteLargeHeader);

}  // namespace

BENCHMARK_MAIN();
