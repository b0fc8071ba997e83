// What a test build lets its end-to-end tests set; a release build sets nothing and reads no
// argument or variable for it.
//
// Test builds read:
//   --automation              a WebDriver (WebKitWebDriver) may drive the windows
//   KORVO_TEST_WEB_PROXY      every web view request goes through this proxy URL
//   KORVO_TEST_TLS_CERT       a PEM certificate that web views accept for the hosts in
//   KORVO_TEST_TLS_HOSTS      (comma-separated), as if a system root had issued it
//   KORVO_TEST_PAGE_CONSOLE   when "1", page console messages are written to standard output
//   KORVO_TEST_WEB_PROCESS_SIGNAL  when "1", SIGUSR1 ends the web process of window `main`
// and, outside this file, KORVO_TEST_BOOTSTRAP_ROOTS (bootstrap/test_profile_roots.h).
#pragma once

#include "platform/desktop_host.h"

namespace korvo::shell {

platform::HostTestSettings test_profile_settings(int argc, char** argv);

}  // namespace korvo::shell
