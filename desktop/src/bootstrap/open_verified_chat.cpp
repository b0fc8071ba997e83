/*
 * Opens the main window at the chat origin of the verified bootstrap. open_verified_chat copies
 * the origin out of the shared state under its lock and normalizes its trailing slashes. It then
 * parses the result with libcurl's URL API, which refuses malformed input and gives the written
 * form. Finally it finds window main, navigates it, and tries to show and focus it.
 */
#include "bootstrap/open_verified_chat.h"

#include <curl/curl.h>

#include <memory>

namespace korvo::bootstrap {
namespace {

// Deleters that let unique_ptr release the libcurl URL handle and the text it returns on every
// return path.
struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextFree {
  void operator()(char* text) const { curl_free(text); }
};

// The origin copied under the lock, which is released before anything else happens.
Result<std::string, std::string> copy_chat_origin(app::VerifiedBootstrapState& state) {
  auto guard = state.lock();
  // A poisoned lock is refused outright, even though the slot may still hold a value.
  if (guard.poisoned()) return make_unexpected(std::string("state lock error"));
  if (!guard.slot()) return make_unexpected(std::string("bootstrap not verified yet"));
  // Returned by value, so the copy outlives guard, which releases the lock when the function
  // returns.
  return guard.slot()->config.endpoints.chat_origin;
}

// Every "/" at the end removed, then exactly one put back.
std::string with_one_trailing_slash(std::string origin) {
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  origin.push_back('/');
  return origin;
}

// `text` as an absolute URL of any scheme, in its parsed written form.
std::string invalid_url(CURLUcode code) {
  // Prefixes libcurl's message for the given code.
  return std::string("invalid url: ") + curl_url_strerror(code);
}

Result<std::string, std::string> parse_absolute_url(const std::string& text) {
  std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
  if (!url) return make_unexpected(invalid_url(CURLUE_OUT_OF_MEMORY));
  const CURLUcode set =
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (set != CURLUE_OK) return make_unexpected(invalid_url(set));
  char* written = nullptr;
  const CURLUcode got = curl_url_get(url.get(), CURLUPART_URL, &written, 0);
  // written is owned right after the call, so it is freed even when got reports an error.
  const std::unique_ptr<char, CurlTextFree> owned(written);
  if (got != CURLUE_OK) return make_unexpected(invalid_url(got));
  return std::string(written);
}

}  // namespace

Result<std::string, std::string> open_verified_chat(platform::HostApp& host,
                                                    app::VerifiedBootstrapState& state) {
  KORVO_ASSIGN_OR_RETURN(std::string origin, copy_chat_origin(state));
  const std::string address = with_one_trailing_slash(std::move(origin));
  KORVO_ASSIGN_OR_RETURN(const std::string url, parse_absolute_url(address));
  const std::shared_ptr<platform::Window> window = host.find_window("main");
  if (!window) return make_unexpected(std::string("main window not found"));
  // A navigation error returns before show and focus are attempted.
  KORVO_RETURN_IF_ERROR(window->navigate(url));
  (void)window->show();
  (void)window->set_focus();
  // Returns the normalized address, not the parsed url that was navigated to. Failures of show and
  // focus are ignored.
  return address;
}

}  // namespace korvo::bootstrap
