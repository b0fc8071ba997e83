#include "e2e/webdriver.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

#include "base/base64.h"
#include "json/json_writer.h"

namespace korvo::e2e {
namespace {

// These deleters free the handle and the header list on every return from request, including the
// early ones.
struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeadersFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// curl's write callback may run several times per answer, and each chunk is appended. Returning a
// count other than size * count would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// For example, session "abc" with rest "/url" gives "/session/abc/url".
std::string session_path(const std::string& session, std::string_view rest) {
  return fmt::format("/session/{}{}", session, rest);
}

}  // namespace

WebDriver::Reply WebDriver::request(std::string_view method, std::string_view path,
                                    std::string_view body) {
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  const std::string url = fmt::format("http://127.0.0.1:{}{}", port_, path);
  // CURLOPT_CUSTOMREQUEST needs a NUL-terminated string, and this copy lives until
  // curl_easy_perform returns.
  const std::string method_text(method);
  std::string answer;
  std::unique_ptr<curl_slist, HeadersFree> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"));
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method_text.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  // "*" turns proxies off for every host, so a proxy set in the environment never handles the
  // loopback driver.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  // This is a 120-second limit on the whole transfer, which includes any time an asynchronous
  // script waits before it calls back.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 120L);
  if (method == "POST") {
    // The explicit size lets curl send the view's bytes without needing a NUL terminator; curl
    // reads them from `body`, which outlives the perform call.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  const CURLcode code = curl_easy_perform(curl.get());
  // Transport failures, such as a refused connection or a timeout, come back as curl's own text.
  if (code != CURLE_OK) return make_unexpected(std::string(curl_easy_strerror(code)));
  auto parsed = json::parse_json_value(answer);
  if (!parsed) return make_unexpected("not JSON from the driver: " + answer);
  const json::JsonValue* value = parsed->find("value");
  if (value == nullptr) return make_unexpected("no value from the driver: " + answer);
  // Only an object value is checked for "error". For example, {"value":{"error":"no such
  // window","message":"gone"}} yields "no such window: gone", and a missing or non-string message
  // leaves the text after the colon empty.
  if (const json::JsonValue* error = value->is_object() ? value->find("error") : nullptr) {
    const json::JsonValue* message = value->find("message");
    return make_unexpected(
        fmt::format("{}: {}", error->is_string() ? error->as_string() : "error",
                    message != nullptr && message->is_string() ? message->as_string() : ""));
  }
  return *value;
}

Result<void, std::string> WebDriver::new_session(const std::string& binary,
                                                 const std::string& args_json) {
  // fmt needs each literal brace doubled. The binary is quoted as a JSON string, while args_json
  // goes in as it is, so it must already be a valid JSON array text.
  const std::string body = fmt::format(
      R"({{"capabilities":{{"alwaysMatch":{{"webkitgtk:browserOptions":{{"binary":{},"args":{}}}}}}}}})",
      json::json_string(binary), args_json);
  KORVO_ASSIGN_OR_RETURN(json::JsonValue value, request("POST", "/session", body));
  const json::JsonValue* id = value.find("sessionId");
  // The session id is read from inside "value", which request has already unwrapped.
  if (id == nullptr || !id->is_string()) return make_unexpected(std::string("no session id"));
  session_ = id->as_string();
  return {};
}

Result<void, std::string> WebDriver::delete_session() {
  // Without a session this sends nothing and succeeds.
  if (session_.empty()) return {};
  auto done = request("DELETE", session_path(session_, ""));
  // The id is cleared even when the DELETE fails, so the session counts as gone either way.
  session_.clear();
  if (!done) return make_unexpected(done.error());
  return {};
}

WebDriver::Reply WebDriver::status() { return request("GET", "/status"); }

WebDriver::Reply WebDriver::navigate(std::string_view url) {
  return request("POST", session_path(session_, "/url"),
                 fmt::format(R"({{"url":{}}})", json::json_string(url)));
}

WebDriver::Reply WebDriver::current_url() { return request("GET", session_path(session_, "/url")); }
WebDriver::Reply WebDriver::title() { return request("GET", session_path(session_, "/title")); }
WebDriver::Reply WebDriver::window_rect() {
  return request("GET", session_path(session_, "/window/rect"));
}

WebDriver::Reply WebDriver::execute(std::string_view script, std::string_view args_json) {
  return request("POST", session_path(session_, "/execute/sync"),
                 fmt::format(R"({{"script":{},"args":{}}})", json::json_string(script), args_json));
}

WebDriver::Reply WebDriver::execute_async(std::string_view script, std::string_view args_json) {
  return request("POST", session_path(session_, "/execute/async"),
                 fmt::format(R"({{"script":{},"args":{}}})", json::json_string(script), args_json));
}

WebDriver::Reply WebDriver::window_handles() {
  return request("GET", session_path(session_, "/window/handles"));
}

WebDriver::Reply WebDriver::window_handle() {
  return request("GET", session_path(session_, "/window"));
}

WebDriver::Reply WebDriver::switch_to_window(std::string_view handle) {
  return request("POST", session_path(session_, "/window"),
                 fmt::format(R"({{"handle":{}}})", json::json_string(handle)));
}

WebDriver::Reply WebDriver::switch_to_frame(std::string_view id_json) {
  // id_json is inserted verbatim, for example "0" for the first frame or "null" for the top
  // document.
  return request("POST", session_path(session_, "/frame"), fmt::format(R"({{"id":{}}})", id_json));
}

WebDriver::Reply WebDriver::alert_text() {
  return request("GET", session_path(session_, "/alert/text"));
}

WebDriver::Reply WebDriver::accept_alert() {
  // The driver expects a JSON body on POST, so an empty object is sent.
  return request("POST", session_path(session_, "/alert/accept"), "{}");
}

Result<Bytes, std::string> WebDriver::screenshot() {
  KORVO_ASSIGN_OR_RETURN(json::JsonValue value,
                         request("GET", session_path(session_, "/screenshot")));
  // The driver returns the screenshot as a Base64 string, which is decoded here to the PNG bytes.
  if (!value.is_string()) return make_unexpected(std::string("no image from the driver"));
  auto png = base64_decode(value.as_string());
  if (!png) return make_unexpected(std::string("the image is not Base64"));
  return std::move(*png);
}

}  // namespace korvo::e2e
