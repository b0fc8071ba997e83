/*
 * Serves a custom URI scheme on a WebKit context from an in-memory asset lookup.
 * register_local_scheme stores the host and the lookup in a heap SchemeState, which the context
 * owns and frees, and hands serve to WebKit as the handler. serve checks the request's host, asks
 * the lookup for the path and answers through finish. finish wraps a GBytes body in a stream
 * response whose Content-Type comes from content_type.
 */
#include "platform/linux/local_scheme.h"

#include <memory>
#include <utility>

namespace korvo::platform::linux_host {
namespace {

struct SchemeState {
  std::string host;
  AssetLookup assets;
};

// Takes over the caller's reference to body and releases it, along with the stream and the
// response, once the request is finished.
void finish(WebKitURISchemeRequest* request, int status, std::string_view mime_type, GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type(mime_type).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void finish_text(WebKitURISchemeRequest* request, int status, std::string_view text) {
  finish(request, status, "text/plain", g_bytes_new(text.data(), text.size()));
}

// Whether the request names exactly our host, with no user name and no port.
bool is_our_host(WebKitURISchemeRequest* request, const std::string& host) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  const char* uri_host = g_uri_get_host(uri);
  const bool ours = uri_host != nullptr && host == uri_host && g_uri_get_userinfo(uri) == nullptr &&
                    g_uri_get_port(uri) == -1;
  g_uri_unref(uri);
  return ours;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const SchemeState*>(data);
  if (!is_our_host(request, state->host)) {
    finish_text(request, 404, "not found");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is looked up as the empty path.
  auto found = state->assets(path != nullptr ? path : "");
  if (!found) {
    // A lookup error answers 500, with the error's own text as the body.
    finish_text(request, 500, found.error());
    return;
  }
  if (!*found) {
    finish_text(request, 404, "not found");
    return;
  }
  // The asset's bytes move to the heap, and the GBytes points at them without copying; its free
  // function deletes them when the body is released.
  auto* bytes = new Bytes(std::move((*found)->bytes));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer held) { delete static_cast<Bytes*>(held); }, bytes);
  finish(request, 200, (*found)->mime_type, body);
}

}  // namespace

// For example, "text/html" becomes "text/html; charset=utf-8", while "text/html;
// charset=iso-8859-1" and "image/png" pass unchanged.
std::string content_type(std::string_view mime_type) {
  std::string type(mime_type);
  if (type.starts_with("text/") && type.find("charset") == std::string::npos) {
    type += "; charset=utf-8";
  }
  return type;
}

void register_local_scheme(WebKitWebContext* context, const std::string& scheme,
                           const std::string& host, AssetLookup assets) {
  auto* state = new SchemeState{host, std::move(assets)};
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, state, [](gpointer held) {
    delete static_cast<SchemeState*>(held);
  });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
}

}  // namespace korvo::platform::linux_host
