/*
 * Serves the box API in memory on top of a LoopbackServer. serve parses each request from its path
 * and method; serve_parsed records it and takes the next scripted step; one of four route handlers
 * answers it; and the step's edit alters that answer last. All state (boxes, scripts, recorded
 * requests, violations, counters) sits behind one mutex, which is dropped before the chunk hook,
 * held reads and the wait_until predicate run, so those can block or call back in. One condition
 * variable wakes wait_until whenever a request arrives or ends; the other wakes held chunk reads
 * when they are released.
 */
#include "testing/box_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "base/base64.h"
#include "base/bytes.h"
#include "crypto/sha256.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace korvo::testing {
namespace {

// Paths have the form /api/box/<id>/manifest or /api/box/<id>/chunks/<index>, with the id
// percent-encoded.
constexpr std::string_view kBoxPrefix = "/api/box/";
constexpr std::string_view kManifestSuffix = "/manifest";
constexpr std::string_view kChunksPart = "/chunks/";
// 1,048,576 is 2^20 and 86,400 is the number of seconds in a day; store_manifest requires the
// manifest to carry exactly these two values.
constexpr std::uint64_t kChunkSize = 1'048'576;
constexpr std::uint64_t kTtlSec = 86'400;

// Exactly 64 characters, each 0-9 or a-f; uppercase hex digits are rejected.
bool is_lower_hex64(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Only canonical unsigned decimal passes. Empty text, a leading zero as in "07", a sign or
// trailing character, and values past 2^64-1 (which from_chars reports as out of range) all give
// nullopt; "0" alone is accepted.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Strict standard Base64 that re-encodes to the same text.
std::optional<Bytes> strict_base64(const json::JsonValue* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  auto decoded = base64_decode(value->as_string());
  // Decoding alone is not enough: text that decodes but encodes back to different text is
  // rejected, so only one spelling of each byte string passes.
  if (!decoded || base64_encode(*decoded) != value->as_string()) return std::nullopt;
  return std::move(decoded).value();
}

// nullopt when the key is missing or its value is not a number; otherwise whatever as_u64 gives.
std::optional<std::uint64_t> u64_member(const json::JsonValue& object, std::string_view key) {
  const json::JsonValue* value = object.find(key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->as_number().as_u64();
}

// The manifest request as the client must write it, rebuilt from what it sent.
std::string canonical_manifest(const json::JsonValue& object) {
  json::JsonWriter w;
  w.begin_object();
  // Members are written in the one order the client must use. A missing or non-string member is
  // written as "?", and a missing or non-numeric number as 2^64-1. The rebuilt text therefore
  // keeps every key, and the comparison in store_manifest fails on such a body unless the client
  // literally sent those values.
  for (const char* key : {"outerHeaderBase64", "encryptedManifestBase64"}) {
    const json::JsonValue* value = object.find(key);
    w.key(key).string(value != nullptr && value->is_string() ? value->as_string() : "?");
  }
  w.key("chunkHashes").begin_array();
  if (const json::JsonValue* hashes = object.find("chunkHashes");
      hashes != nullptr && hashes->is_array()) {
    for (const auto& hash : hashes->as_array()) w.string(hash.is_string() ? hash.as_string() : "?");
  }
  w.end_array();
  for (const char* key : {"chunkCount", "chunkSize", "totalEncryptedSize", "ttlSec"}) {
    w.key(key).u64(u64_member(object, key).value_or(~std::uint64_t{0}));
  }
  w.end_object();
  return w.take();
}

// %XX escapes decoded; a "%" that starts no escape stays as it is.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Examples: "a%2Fb" gives "a/b". "50%" and a trailing "%4" keep their percent sign because fewer
  // than two characters follow it. "%zz" stays as it is because from_chars must consume both
  // digits.
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    const char* digits = text.data() + i + 1;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(digits, digits + 2, value, 16).ptr == digits + 2) {
      // The decoded byte may be '/' or any other value. The path was split before decoding, so
      // such a byte simply becomes part of the id.
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string manifest_answer(const std::string& outer, const std::string& sealed) {
  json::JsonWriter w;
  w.begin_object();
  w.key("outerHeaderBase64").string(outer);
  w.key("encryptedManifestBase64").string(sealed);
  w.end_object();
  return w.take();
}

}  // namespace

// status and no_answer leave take_effect false, so the request is not stored; every other factory
// lets the request be stored and then alters the answer.
BoxStep BoxStep::status(int code) {
  return BoxStep{false, [code](ServerReply& reply) { reply = ServerReply::text(code, ""); }};
}

BoxStep BoxStep::no_answer() {
  return BoxStep{false, [](ServerReply& reply) { reply.fault = ServerFault::kCloseBeforeHead; }};
}

BoxStep BoxStep::fault(ServerFault fault) {
  return BoxStep{true, [fault](ServerReply& reply) { reply.fault = fault; }};
}

BoxStep BoxStep::body(std::string body) {
  return BoxStep{true, [body = std::move(body)](ServerReply& reply) { reply.body = body; }};
}

BoxStep BoxStep::oversized(std::size_t extra) {
  return BoxStep{true, [extra](ServerReply& reply) { reply.body.append(extra, 'x'); }};
}

// The offset wraps around the body size: with a 10-byte body and offset 13, the lowest bit of byte
// 3 is flipped. An empty body is left alone.
BoxStep BoxStep::tampered(std::size_t offset) {
  return BoxStep{true, [offset](ServerReply& reply) {
                   if (!reply.body.empty()) reply.body[offset % reply.body.size()] ^= 0x01;
                 }};
}

BoxStep BoxStep::slow(std::size_t pieces, std::chrono::milliseconds delay) {
  return BoxStep{true, [pieces, delay](ServerReply& reply) {
                   // Ceiling division: a 10-byte body split into 3 pieces gives pieces of 4, 4 and
                   // 2 bytes. The body is then cleared, so the pieces carry all of it.
                   const std::size_t size = (reply.body.size() + pieces - 1) / pieces;
                   for (std::size_t at = 0; at < reply.body.size(); at += size) {
                     reply.pieces.push_back(reply.body.substr(at, size));
                   }
                   reply.body.clear();
                   reply.piece_delay = delay;
                 }};
}

BoxServer::BoxServer() : BoxServer(Options{}) {}

// The certificate names cover both loopback addresses and localhost.
BoxServer::BoxServer(Options options)
    : check_frames_(options.check_frames),
      keep_chunks_(options.keep_chunks),
      server_(LoopbackServer::Options{options.tls_ca,
                                      {"127.0.0.1", "::1", "localhost"},
                                      options.fresh_connections,
                                      /*log_bodies=*/false}) {
  server_.on_unmatched([this](const ServerRequest& request) { return serve(request); });
}

// Held reads are released first, so that connection threads blocked in wait_while_held can finish.
// server_ is the last member, so it is destroyed first and its threads stop while the boxes and
// the mutex still exist.
BoxServer::~BoxServer() {
  release_held_reads();
  server_.release_stalls();
}

void BoxServer::script(BoxRoute route, std::vector<BoxStep> steps) {
  // Index 0 is the key next_step uses for manifest routes; for a chunk route, this scripts chunk
  // 0.
  script_chunk(route, 0, std::move(steps));
}

void BoxServer::script_chunk(BoxRoute route, std::uint64_t index, std::vector<BoxStep> steps) {
  std::lock_guard lock(mutex_);
  scripts_[{route, index}] = std::move(steps);
}

void BoxServer::on_chunk_upload(std::function<void(std::uint64_t)> hook) {
  std::lock_guard lock(mutex_);
  chunk_hook_ = std::move(hook);
}

void BoxServer::hold_chunk_reads(const std::string& box_id, std::uint64_t from_index) {
  std::lock_guard lock(mutex_);
  // emplace does nothing when a hold is already set, so the first hold stays in place until it is
  // released.
  held_reads_.emplace(box_id, from_index);
}

void BoxServer::release_held_reads() {
  {
    std::lock_guard lock(mutex_);
    held_reads_.reset();
  }
  held_released_.notify_all();
}

void BoxServer::put_box(const std::string& box_id, std::string outer_header_base64,
                        std::string sealed_header_base64, std::vector<std::string> frames) {
  std::lock_guard lock(mutex_);
  // Creates the box if it is absent. Its hashes are not touched, so a box first created here has
  // none. Chunks at indexes past the given frames are kept.
  Box& box = boxes_[box_id];
  box.outer_header_base64 = std::move(outer_header_base64);
  box.sealed_header_base64 = std::move(sealed_header_base64);
  for (std::size_t i = 0; i < frames.size(); ++i) box.chunks[i] = std::move(frames[i]);
}

void BoxServer::remove_box(const std::string& box_id) {
  std::lock_guard lock(mutex_);
  boxes_.erase(box_id);
}

bool BoxServer::has_manifest(const std::string& box_id) const {
  std::lock_guard lock(mutex_);
  return boxes_.count(box_id) != 0;
}

std::optional<std::string> BoxServer::chunk(const std::string& box_id, std::uint64_t index) const {
  std::lock_guard lock(mutex_);
  const auto box = boxes_.find(box_id);
  if (box == boxes_.end()) return std::nullopt;
  const auto found = box->second.chunks.find(index);
  if (found == box->second.chunks.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> BoxServer::box_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& [id, box] : boxes_) ids.push_back(id);
  return ids;
}

std::vector<BoxRequest> BoxServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t BoxServer::request_count(BoxRoute route) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      requests_.begin(), requests_.end(), [&](const BoxRequest& r) { return r.route == route; }));
}

std::size_t BoxServer::request_count(BoxRoute route, std::uint64_t index) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(),
                    [&](const BoxRequest& r) { return r.route == route && r.index == index; }));
}

std::size_t BoxServer::chunk_uploads_in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

std::size_t BoxServer::max_chunk_uploads_in_flight() const {
  std::lock_guard lock(mutex_);
  return max_in_flight_;
}

std::vector<std::string> BoxServer::violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

bool BoxServer::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  while (true) {
    // `done` may call back into the server, so it runs without the lock; a request that ends
    // meanwhile bumps the generation and is not missed.
    const std::uint64_t seen = generation_;
    lock.unlock();
    if (done()) return true;
    lock.lock();
    if (!changed_.wait_until(lock, deadline, [&] { return generation_ != seen; })) {
      // After the deadline the predicate is checked once more, so a condition that became true at
      // the last moment still returns true.
      lock.unlock();
      return done();
    }
  }
}

void BoxServer::violation(std::string line) {
  std::lock_guard lock(mutex_);
  violations_.push_back(std::move(line));
}

ServerReply BoxServer::serve(const ServerRequest& request) {
  const std::string_view path = request.path;
  std::optional<Parsed> parsed;
  // The method picks the route: POST means store and anything else means read. Methods other than
  // POST and GET are refused below, after parsing.
  if (path.substr(0, kBoxPrefix.size()) == kBoxPrefix) {
    const std::string_view rest = path.substr(kBoxPrefix.size());
    // rfind takes the last "/chunks/", so an id may itself contain that text; chunks > 0 keeps the
    // id non-empty.
    const std::size_t chunks = rest.rfind(kChunksPart);
    // The manifest suffix is tested first and the id must be non-empty, so
    // /api/box/x/chunks/manifest is a manifest route for the id "x/chunks".
    if (rest.size() > kManifestSuffix.size() && rest.ends_with(kManifestSuffix)) {
      const bool post = request.method == "POST";
      parsed = Parsed{post ? BoxRoute::kStoreManifest : BoxRoute::kReadManifest,
                      percent_decoded(rest.substr(0, rest.size() - kManifestSuffix.size()))};
    } else if (chunks != std::string_view::npos && chunks > 0) {
      // An index that is not canonical decimal, such as "07" or "1a", leaves parsed empty, and the
      // request is refused.
      if (const auto index = decimal(rest.substr(chunks + kChunksPart.size()))) {
        const bool post = request.method == "POST";
        parsed = Parsed{post ? BoxRoute::kStoreChunk : BoxRoute::kReadChunk,
                        percent_decoded(rest.substr(0, chunks)), *index};
      }
    }
  }
  const bool known_method = request.method == "POST" || request.method == "GET";
  // Refused requests are noted and answered with 404, but are not recorded in requests().
  if (!parsed || !known_method) {
    violation(fmt::format("{} {}: not a box API request", request.method, request.target));
    return ServerReply::text(404, "");
  }
  ServerReply reply = serve_parsed(request, *parsed);
  {
    std::lock_guard lock(mutex_);
    // This second generation bump marks the request's end; the first is made in serve_parsed when
    // the request is recorded.
    ++generation_;
  }
  changed_.notify_all();
  return reply;
}

ServerReply BoxServer::serve_parsed(const ServerRequest& request, const Parsed& parsed) {
  {
    std::lock_guard lock(mutex_);
    // The request is recorded before any script step is taken, so scripted requests are counted
    // too.
    requests_.push_back(BoxRequest{parsed.route, parsed.box_id, parsed.index, request.connection,
                                   std::chrono::steady_clock::now()});
    ++generation_;
  }
  changed_.notify_all();
  const std::optional<BoxStep> step = next_step(parsed);
  const bool take_effect = !step || step->take_effect;
  ServerReply reply;
  switch (parsed.route) {
    case BoxRoute::kStoreManifest:
      reply = store_manifest(request, parsed, take_effect);
      break;
    case BoxRoute::kStoreChunk:
      reply = store_chunk(request, parsed, take_effect);
      break;
    case BoxRoute::kReadManifest:
      check_headers(request, nullptr);
      reply = read_manifest(parsed);
      break;
    case BoxRoute::kReadChunk:
      check_headers(request, nullptr);
      // The hold comes after the header check and before the chunk is looked up, so a released
      // read sees the store as it is at that moment.
      wait_while_held(parsed);
      reply = read_chunk(parsed);
      break;
  }
  // The edit runs on the reply the route would have given, after any storing, so a step can alter
  // or replace the answer but cannot undo the store.
  if (step && step->edit) step->edit(reply);
  return reply;
}

void BoxServer::wait_while_held(const Parsed& parsed) {
  std::unique_lock lock(mutex_);
  // Passes when no hold is set, the box differs, or the index is below the hold's first index;
  // wait releases mutex_ while it blocks.
  held_released_.wait(lock, [&] {
    return !held_reads_ || held_reads_->first != parsed.box_id ||
           parsed.index < held_reads_->second;
  });
}

std::optional<BoxStep> BoxServer::next_step(const Parsed& parsed) {
  std::lock_guard lock(mutex_);
  const bool chunk_route =
      parsed.route == BoxRoute::kStoreChunk || parsed.route == BoxRoute::kReadChunk;
  const auto found = scripts_.find({parsed.route, chunk_route ? parsed.index : 0});
  if (found == scripts_.end() || found->second.empty()) return std::nullopt;
  // Steps are taken from the front; an emptied list behaves as if there were no script.
  BoxStep step = std::move(found->second.front());
  found->second.erase(found->second.begin());
  return step;
}

void BoxServer::check_headers(const ServerRequest& request, const char* content_type) {
  const std::string what = fmt::format("{} {}", request.method, request.path);
  if (request.header("accept") != std::optional<std::string>("*/*")) {
    violation(what + ": accept is not */*");
  }
  if (request.header("user-agent")) violation(what + ": sends a User-Agent");
  if (request.header("accept-encoding")) violation(what + ": sends an Accept-Encoding");
  // Only the store routes pass a content type. The match is exact, so a value with parameters such
  // as a charset is noted.
  if (content_type != nullptr &&
      request.header("content-type") != std::optional<std::string>(content_type)) {
    violation(fmt::format("{}: content-type is not {}", what, content_type));
  }
}

ServerReply BoxServer::store_manifest(const ServerRequest& request, const Parsed& parsed,
                                      bool take_effect) {
  check_headers(request, "application/json");
  auto parsed_body = json::parse_json_value(request.body);
  if (!parsed_body || !parsed_body->is_object()) {
    violation("manifest: not a JSON object");
    // Only a body that is not a JSON object is refused. Every fault checked below is noted, but
    // the manifest is still stored (when the step allows it) and answered with 201.
    return ServerReply::text(400, "");
  }
  const json::JsonValue& m = *parsed_body;
  if (canonical_manifest(m) != request.body) {
    violation("manifest: not the compact form with its keys in order: " + request.body);
  }
  const auto outer = strict_base64(m.find("outerHeaderBase64"));
  // The decoded outer header must be 19 bytes long and start with the five ASCII bytes KORVO.
  if (!outer || outer->size() != 19 || as_text(ByteView(*outer).first(5)) != "KORVO") {
    violation("manifest: outerHeaderBase64 is not a Base64 outer header");
  }
  if (!strict_base64(m.find("encryptedManifestBase64"))) {
    violation("manifest: encryptedManifestBase64 is not strict Base64");
  }
  std::vector<std::string> hashes;
  if (const json::JsonValue* list = m.find("chunkHashes"); list != nullptr && list->is_array()) {
    for (const auto& hash : list->as_array()) {
      if (!hash.is_string() || !is_lower_hex64(hash.as_string())) {
        violation("manifest: a chunk hash is not 64 lowercase hex digits");
      }
      // A non-string entry is kept as an empty hash, so list positions still line up with chunk
      // indexes.
      hashes.push_back(hash.is_string() ? hash.as_string() : "");
    }
  }
  // A missing chunkCount is nullopt, which never equals the hash count.
  if (u64_member(m, "chunkCount") != hashes.size()) {
    violation("manifest: chunkCount differs from the hash count");
  }
  if (u64_member(m, "chunkSize") != kChunkSize) violation("manifest: chunkSize is not 1048576");
  if (u64_member(m, "ttlSec") != kTtlSec) violation("manifest: ttlSec is not 86400");
  // The total is compared with the value get_be64 reads at byte 11 of the outer header, and only
  // when that header decoded to 19 bytes.
  if (outer && outer->size() == 19 &&
      u64_member(m, "totalEncryptedSize") != get_be64(outer->data() + 11)) {
    violation("manifest: totalEncryptedSize differs from the outer header's");
  }
  if (take_effect) {
    std::lock_guard lock(mutex_);
    // Storing replaces the box's headers and hashes and forgets its earlier chunks, so a re-stored
    // manifest starts an empty upload.
    Box& box = boxes_[parsed.box_id];
    box.outer_header_base64 = m.find("outerHeaderBase64")->as_string();
    box.sealed_header_base64 = m.find("encryptedManifestBase64")->as_string();
    box.hashes = std::move(hashes);
    box.chunks.clear();
  }
  return ServerReply::text(201, "");
}

ServerReply BoxServer::store_chunk(const ServerRequest& request, const Parsed& parsed,
                                   bool take_effect) {
  check_headers(request, "application/octet-stream");
  // The hash is computed before the lock is taken, so uploads that arrive together are hashed in
  // parallel. With check_frames off the hash stays empty and only the index is checked.
  const std::string hash = check_frames_ ? sha256_hex(as_bytes(request.body)) : "";
  std::function<void(std::uint64_t)> hook;
  {
    std::lock_guard lock(mutex_);
    // in_flight_ counts the upload from here until the decrement after the hook; the peak is kept
    // for max_chunk_uploads_in_flight.
    max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
    hook = chunk_hook_;
    const auto box = boxes_.find(parsed.box_id);
    if (box == boxes_.end()) {
      // violations_ is pushed directly because mutex_ is already held; calling violation() here
      // would lock it a second time.
      violations_.push_back(fmt::format("chunk {} sent before its manifest", parsed.index));
    } else if (parsed.index >= box->second.hashes.size() ||
               (check_frames_ && hash != box->second.hashes[parsed.index])) {
      violations_.push_back(
          fmt::format("chunk {}: the frame differs from the manifest's hash", parsed.index));
    }
  }
  // The hook runs without the lock, so it can block or call back into the server.
  if (hook) hook(parsed.index);
  // Copied before the lock is taken, so that chunks arriving together are stored together.
  std::string frame = take_effect && keep_chunks_ ? request.body : std::string();
  std::lock_guard lock(mutex_);
  --in_flight_;
  const auto box = boxes_.find(parsed.box_id);
  if (box == boxes_.end()) return ServerReply::text(404, "");
  // With keep_chunks off an empty frame is stored, so the index exists but reads of it return an
  // empty body.
  if (take_effect) box->second.chunks[parsed.index] = std::move(frame);
  return ServerReply::text(201, "");
}

ServerReply BoxServer::read_manifest(const Parsed& parsed) {
  std::lock_guard lock(mutex_);
  const auto box = boxes_.find(parsed.box_id);
  if (box == boxes_.end()) return ServerReply::text(404, "");
  return ServerReply::text(
      200, manifest_answer(box->second.outer_header_base64, box->second.sealed_header_base64));
}

ServerReply BoxServer::read_chunk(const Parsed& parsed) {
  std::lock_guard lock(mutex_);
  const auto box = boxes_.find(parsed.box_id);
  if (box == boxes_.end()) return ServerReply::text(404, "");
  const auto found = box->second.chunks.find(parsed.index);
  // A box that has its manifest but not this chunk also answers 404.
  if (found == box->second.chunks.end()) return ServerReply::text(404, "");
  return ServerReply::text(200, found->second);
}

}  // namespace korvo::testing
