// The local pages' scheme: `scheme`://`host`/{path} answered from the embedded assets.
//
// Registered on a web context as secure (the pages are a secure context) and local (pages of any
// other origin can neither load nor embed them, nor navigate to them). Only the exact host is
// served: another host, a user name or a port answer 404, as does a path the assets do not have;
// an asset that cannot be decoded answers 500. Nothing is read from the disk.
//
// Threads: the UI thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/desktop_host.h"

namespace korvo::platform::linux_host {

void register_local_scheme(WebKitWebContext* context, const std::string& scheme,
                           const std::string& host, AssetLookup assets);

// The MIME type as the page's Content-Type: text types say that they are UTF-8.
std::string content_type(std::string_view mime_type);

}  // namespace korvo::platform::linux_host
