/*
 * Checks that listeners hear only their own event, in the order they were added, and stop once
 * removed, even when a listener removes itself during its own call. Also checks that the
 * event-name rule accepts letters, digits and the four marks, and refuses empty, spaced, dotted,
 * non-ASCII and control-character names.
 */
#include "platform/event_listeners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/event_name.h"

namespace korvo::platform {
namespace {

TEST(EventListeners, EachHearsItsOwnEventUntilRemoved) {
  EventListeners listeners;
  std::vector<std::string> heard;
  const auto upload = listeners.add("korvo-upload-progress",
                                    [&](const std::string& p) { heard.push_back("upload " + p); });
  // A listener may remove itself while it is called.
  HostApp::ListenerId once = 0;
  // once is assigned before any event is heard, so the lambda's reference sees the real id when it
  // removes itself.
  once = listeners.add("korvo-upload-progress", [&](const std::string& p) {
    heard.push_back("once " + p);
    listeners.remove(once);
  });
  listeners.add("korvo-download-progress",
                [&](const std::string& p) { heard.push_back("down " + p); });

  listeners.heard("korvo-upload-progress", "1");
  listeners.heard("korvo-upload-progress", "2");
  listeners.remove(upload);
  listeners.heard("korvo-upload-progress", "3");
  listeners.heard("korvo-download-progress", "4");
  EXPECT_EQ(heard, (std::vector<std::string>{"upload 1", "once 1", "upload 2", "down 4"}));
}

TEST(EventName, LettersDigitsAndFourMarks) {
  for (const char* good : {"korvo-upload-progress", "a", "A/b:c_d-9"}) {
    EXPECT_TRUE(is_valid_event_name(good)) << good;
  }
  for (const char* bad : {"", "with space", "dot.ted", "é", "semi;colon", "new\nline"}) {
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace korvo::platform
