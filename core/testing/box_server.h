// A loopback box API server for tests, plain HTTP or HTTPS with a TestCa certificate.
//
// It keeps manifests and chunks in memory, by box identifier, and answers the four requests of the
// box API as the service would: 201 for a stored manifest or chunk, the manifest's two Base64
// members for a read manifest, the frame for a read chunk, 404 for what it does not have. It
// checks what clients send and notes every departure in violations(): the paths, the headers
// (content type, accept, no User-Agent), the manifest's exact compact form with its keys in order,
// its Base64 members, and each chunk's frame against the hash that the manifest listed.
//
// Faults are scripted per request: for one route (and chunk index), the next requests take the
// given steps in turn (a status, no answer, a stalled or cut body, an altered body, a slow body);
// once the script is used up the server answers normally. A hook runs inside every chunk upload
// before it is answered, so that a test can hold chunks back or watch how many are in flight. The
// chunk reads of one box can be held, so that a test can keep its download running while others
// run beside it.
//
// The box identifier is the path segment percent-decoded, as the service reads it; the segment as
// sent is in the requests of http().
//
// Threads: requests are served on the connection threads of the underlying LoopbackServer; every
// member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/loopback_server.h"
#include "testing/test_ca.h"

namespace korvo::testing {

enum class BoxRoute { kStoreManifest, kStoreChunk, kReadManifest, kReadChunk };

// What one scripted request gets.
struct BoxStep {
  // Whether the request takes effect (the manifest or chunk is stored) before it is answered.
  bool take_effect = true;
  // Applied to the answer the server would give.
  std::function<void(ServerReply&)> edit;

  // Answered with this status and an empty body; nothing is stored.
  static BoxStep status(int code);
  // The connection is closed without an answer; nothing is stored.
  static BoxStep no_answer();
  // The normal answer, sent with this fault (a stalled or cut body, a stall before the head).
  static BoxStep fault(ServerFault fault);
  // The normal answer with its body replaced.
  static BoxStep body(std::string body);
  // The normal answer with `extra` bytes appended to its body.
  static BoxStep oversized(std::size_t extra);
  // The normal answer with one byte of its body flipped.
  static BoxStep tampered(std::size_t offset);
  // The normal answer, its body sent in `pieces` parts with `delay` before each.
  static BoxStep slow(std::size_t pieces, std::chrono::milliseconds delay);
};

// One request as the box server saw it.
struct BoxRequest {
  BoxRoute route;
  std::string box_id;
  std::uint64_t index = 0;  // chunk routes
  std::size_t connection = 0;
  std::chrono::steady_clock::time_point arrived;
};

class BoxServer {
 public:
  struct Options {
    const TestCa* tls_ca = nullptr;
    // Every request on a fresh connection, so that attempts can be counted one to one.
    bool fresh_connections = false;
    // Hash every chunk against the manifest, and keep it for downloads; a benchmark of uploads
    // switches both off to time the client alone.
    bool check_frames = true;
    bool keep_chunks = true;
  };

  BoxServer();
  explicit BoxServer(Options options);
  ~BoxServer();

  std::string base_url() const { return server_.base_url(); }
  LoopbackServer& http() { return server_; }

  // The next requests of `route` (and, for chunk routes, of chunk `index`) take these steps.
  void script(BoxRoute route, std::vector<BoxStep> steps);
  void script_chunk(BoxRoute route, std::uint64_t index, std::vector<BoxStep> steps);

  // Runs inside each chunk upload, after its checks and before it is stored and answered.
  void on_chunk_upload(std::function<void(std::uint64_t index)> hook);
  // Holds each read of chunk `from_index` or later of box `box_id`, before it is answered, until
  // release_held_reads() or the server's end.
  void hold_chunk_reads(const std::string& box_id, std::uint64_t from_index);
  void release_held_reads();

  // Puts a box straight into the store, as an earlier upload would have.
  void put_box(const std::string& box_id, std::string outer_header_base64,
               std::string sealed_header_base64, std::vector<std::string> frames);

  // Forgets a box and its chunks.
  void remove_box(const std::string& box_id);

  bool has_manifest(const std::string& box_id) const;
  std::optional<std::string> chunk(const std::string& box_id, std::uint64_t index) const;
  std::vector<std::string> box_ids() const;

  std::vector<BoxRequest> requests() const;
  std::size_t request_count(BoxRoute route) const;
  std::size_t request_count(BoxRoute route, std::uint64_t index) const;
  // Chunk uploads being served now, and the most there have been at once.
  std::size_t chunk_uploads_in_flight() const;
  std::size_t max_chunk_uploads_in_flight() const;
  // What clients sent that the box API does not allow, one line each.
  std::vector<std::string> violations() const;

  // Waits until `done` holds (checked whenever a request arrives or ends), at most `timeout`.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

 private:
  struct Box {
    std::string outer_header_base64;
    std::string sealed_header_base64;
    std::vector<std::string> hashes;  // empty when the box was put in by a test
    std::map<std::uint64_t, std::string> chunks;
  };
  struct Parsed {
    BoxRoute route;
    std::string box_id;
    std::uint64_t index = 0;
  };

  ServerReply serve(const ServerRequest& request);
  ServerReply serve_parsed(const ServerRequest& request, const Parsed& parsed);
  ServerReply store_manifest(const ServerRequest& request, const Parsed& parsed, bool take_effect);
  ServerReply store_chunk(const ServerRequest& request, const Parsed& parsed, bool take_effect);
  ServerReply read_manifest(const Parsed& parsed);
  ServerReply read_chunk(const Parsed& parsed);
  void wait_while_held(const Parsed& parsed);
  std::optional<BoxStep> next_step(const Parsed& parsed);
  void check_headers(const ServerRequest& request, const char* content_type);
  void violation(std::string line);

  const bool check_frames_;
  const bool keep_chunks_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Box> boxes_;
  std::map<std::pair<BoxRoute, std::uint64_t>, std::vector<BoxStep>> scripts_;
  std::function<void(std::uint64_t)> chunk_hook_;
  std::optional<std::pair<std::string, std::uint64_t>> held_reads_;  // box and first chunk
  std::condition_variable held_released_;
  std::vector<BoxRequest> requests_;
  std::vector<std::string> violations_;
  std::size_t in_flight_ = 0;
  std::size_t max_in_flight_ = 0;
  std::uint64_t generation_ = 0;  // bumped as each request arrives and ends, for wait_until

  LoopbackServer server_;  // last: its threads stop before the state above goes
};

}  // namespace korvo::testing
