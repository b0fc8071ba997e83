// PageCall and PageReply: one call that a page made through window.korvoHost.invoke, as the host's
// bridge hands it on, and the channel that answers it.
//
// The bridge knows which window and which frame called: `frame_url` is the address of the
// document that made the call, read by the host's own script in that frame (never a value the
// page supplies), and `main_frame` tells a window's top document from a frame inside it. `page`
// names the calling document: the host's script draws it at random as the document starts, so a
// document that later takes its place in the window (after a navigation or a reload) has another,
// and no page can give itself the name of another. The call text is the page's JSON
// {"name": ..., "args": ...} as the page interface wrote it, whole: a NUL stays in it, and a lone
// surrogate, which UTF-8 cannot hold, is in its three-byte form (as WTF-8 writes it), which no
// UTF-8 reader takes for text. Nothing in it has been checked.
//
// PageReply answers once: send() from any thread; later calls do nothing. A reply dropped unsent
// leaves the page's promise to the host (the page interface rejects it). When the page has gone
// away meanwhile the answer is simply dropped.
#pragma once

#include <memory>
#include <string>

#include "base/task_function.h"

namespace korvo::platform {

struct PageCall {
  std::string window_label;
  std::string frame_url;
  bool main_frame = true;
  std::string call_json;
  std::string page{};  // the calling document's name (above)
};

class PageReply {
 public:
  // ok: `json` is the result's JSON text; otherwise `json` is the error as a JSON string.
  using Sender = UniqueFunction<void(bool ok, std::string json)>;

  explicit PageReply(Sender sender) : sender_(std::make_unique<Sender>(std::move(sender))) {}
  PageReply(PageReply&&) noexcept = default;
  PageReply& operator=(PageReply&&) noexcept = default;

  void send(bool ok, std::string json) {
    if (!sender_) return;
    auto sender = std::move(sender_);
    (*sender)(ok, std::move(json));
  }
  bool sent() const { return sender_ == nullptr; }

 private:
  std::unique_ptr<Sender> sender_;
};

}  // namespace korvo::platform
