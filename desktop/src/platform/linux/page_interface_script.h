// The scripts that give every page window.korvoHost, injected into every frame before any script of
// the page runs.
//
// Two scripts in two script worlds:
//   - the page script (the page's own world) defines window.korvoHost: invoke(name, args) returns
//     a promise that resolves with the command's JSON result, parsed, or rejects with the error
//     text; listen(event, handler) calls handler({event, payload}) for every later event of that
//     name and returns a function that stops it. It talks to the bridge script only through DOM
//     events on its own document, with texts as their details.
//   - the bridge script runs in the host's own world, which page scripts cannot reach. Only that
//     world has the host's message handler, so only it can call the host, and it adds what the
//     page cannot forge: its frame's address, whether it is the window's top frame and the
//     document's random name. It also hands the host's events to the page script, when its
//     document is still on the origin of the address that the host allowed them to.
// A frame from another origin cannot reach the document of the page around it, so it can only
// call the host as itself, under its own address.
#pragma once

#include <string_view>

namespace korvo::platform::linux_host {

// The script world and the message handler of the bridge.
inline constexpr char kBridgeWorld[] = "korvo-host-bridge";
inline constexpr char kBridgeHandler[] = "korvoHostBridge";

// The bridge script's function that delivers one event: korvoDeliverEvent(event, payload,
// address), all texts (the payload is JSON; the address is the one the host allowed).
inline constexpr char kDeliverEventCall[] = "korvoDeliverEvent(event, payload, address)";

std::string_view page_script();
std::string_view bridge_script();

}  // namespace korvo::platform::linux_host
