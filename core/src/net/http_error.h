// The failure of an HTTP exchange as callers show it. Each kind carries one fixed text; a failure
// while sending a request also names the request's address:
//
//   kBuilder   "builder error"                    the address or the client could not be set up
//   kSend      "error sending request for url (…)" no answer head: connect, proxy, TLS, time limit
//   kRedirect  "error following redirect for url (…)"  more than 10 redirects, or an unusable one
//   kBody      "request or response body error"    the head arrived, reading the body failed
//   kDecode    "error decoding response body"      a caller could not read the body it received
//
// A plain value: copy it freely, any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvo::net {

enum class HttpErrorKind { kBuilder, kSend, kRedirect, kBody, kDecode };

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::kBuilder;
  // The request's address, shown after the text as " for url ({url})"; empty shows none.
  std::string url;
  // libcurl's own description, for diagnostics in tests only; never part of text().
  std::string detail;

  std::string text() const;
};

// The fixed text of a kind, without an address.
std::string_view http_error_kind_text(HttpErrorKind kind);

}  // namespace korvo::net
