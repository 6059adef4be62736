// SPDX-License-Identifier: Apache-2.0
#include "display_choice.h"

#include <gtest/gtest.h>

#include <QSet>
#include <cstdlib>

namespace velnor::platform::detail {
namespace {

// Probes that answer for the displays and sockets named, and for nothing else; the toolkit has
// the platforms of a Debian build.
DisplayProbes answering(QSet<QByteArray> x11, QSet<QByteArray> wayland) {
  // The sets are captured by value, so the probes stay valid after the arguments are gone.
  return {[x11](const QByteArray& display) { return x11.contains(display); },
          [wayland](const QByteArray& path) { return wayland.contains(path); },
          [](const QByteArray& platform) {
            // A fixed list, so the outcome does not depend on the platforms installed where the
            // test runs.
            return QSet<QByteArray>{"xcb", "wayland", "offscreen", "minimal", "linuxfb", "eglfs"}
                .contains(platform);
          }};
}

// One row: what the user asked for, what answers, and what must be chosen. Request fields that a
// row leaves out are empty.
struct ChoiceCase {
  const char* what;
  DisplayRequest request;
  // Displays as the probe is asked for them, screen number included: ":5.0" is probed whole
  // although the identity drops the screen.
  QSet<QByteArray> x11;
  // Full socket paths. A relative name is joined to the runtime directory, so "wl" under
  // /run/user/7 is probed as /run/user/7/wl, while an absolute name is used as it stands.
  QSet<QByteArray> wayland;
  // Empty when nothing asked for can start, even if a display that was not asked for would answer.
  std::optional<DisplayChoice> expected;
};

TEST(DisplayChoice, TakesThePlatformThatCanStartAndNamesItsDisplay) {
  const ChoiceCase cases[] = {
      {"no display at all", {}, {}, {}, std::nullopt},
      {"an X display with no server", {.x11_display = ":99"}, {}, {}, std::nullopt},
      {"an X display", {.x11_display = ":5.0"}, {":5.0"}, {}, DisplayChoice{"xcb", "x11 :5"}},
      {"the screen is not part of the display",
       {.x11_display = "unix:5.1"},
       {"unix:5.1"},
       {},
       DisplayChoice{"xcb", "x11 :5"}},
      {"a display over the network is another",
       {.x11_display = "localhost:10.0"},
       {"localhost:10.0"},
       {},
       DisplayChoice{"xcb", "x11 localhost:10"}},
      {"a Wayland session before its X server",
       {.x11_display = ":0", .wayland_display = "wl", .runtime_dir = "/run/user/7"},
       {":0"},
       {"/run/user/7/wl"},
       DisplayChoice{"wayland", "wayland /run/user/7/wl"}},
      {"the X server when the compositor does not answer",
       {.x11_display = ":0", .wayland_display = "wl", .runtime_dir = "/run/user/7"},
       {":0"},
       {},
       DisplayChoice{"xcb", "x11 :0"}},
      {"a Wayland name with no runtime directory to find it in",
       {.wayland_display = "wl"},
       {},
       {"wl", "/wl"},
       std::nullopt},
      {"the session type's default socket",
       {.runtime_dir = "/run/user/7", .session_type = "wayland"},
       {},
       {"/run/user/7/wayland-0"},
       DisplayChoice{"wayland", "wayland /run/user/7/wayland-0"}},
      {"an absolute socket",
       {.wayland_display = "/tmp/w"},
       {},
       {"/tmp/w"},
       DisplayChoice{"wayland", "wayland /tmp/w"}},
      {"a platform without windows claims no display",
       {.platform = "offscreen", .x11_display = ":0"},
       {":0"},
       {},
       DisplayChoice{"offscreen", ""}},
      {"the platform asked for, even when another would start",
       {.platform = "xcb", .wayland_display = "/tmp/w"},
       {},
       {"/tmp/w"},
       std::nullopt},
      {"the first of a list that starts, with its options",
       {.platform = "wayland;xcb:nograb", .x11_display = ":1", .wayland_display = "/tmp/w"},
       {":1"},
       {},
       DisplayChoice{"xcb:nograb", "x11 :1"}},
      {"a platform with a screen of its own",
       {.platform = "linuxfb"},
       {},
       {},
       DisplayChoice{"linuxfb", "platform linuxfb"}},
      {"a platform the toolkit lacks", {.platform = "bogus"}, {}, {}, std::nullopt},
      {"the next of a list when the first is lacking",
       {.platform = "bogus;eglfs"},
       {},
       {},
       DisplayChoice{"eglfs", "platform eglfs"}},
  };
  for (const ChoiceCase& c : cases) {
    const std::optional<DisplayChoice> choice =
        choose_display(c.request, answering(c.x11, c.wayland));
    // Has to stop the test on a mismatch: the lines below dereference the expected value whenever
    // there is a choice.
    ASSERT_EQ(choice.has_value(), c.expected.has_value()) << c.what;
    if (!choice) continue;
    // Keeps the options given with the platform, as in "xcb:nograb"; they do not appear in the
    // identity.
    EXPECT_EQ(choice->platform, c.expected->platform) << c.what;
    // Two spellings of one display must compare equal, so ":5.0" and "unix:5.1" both become "x11
    // :5", while a host name stays: "x11 localhost:10". Offscreen has no display to name and gives
    // an empty identity.
    EXPECT_EQ(choice->identity, c.expected->identity) << c.what;
  }
}

TEST(DisplayChoice, TheToolkitsArgumentsComeBeforeTheEnvironment) {
  // The environment disagrees with the arguments on both settings, so each check below shows which
  // source won.
  setenv("QT_QPA_PLATFORM", "wayland", 1);
  setenv("DISPLAY", ":3", 1);
  char program[] = "velnor";
  char platform_option[] = "-platform";
  char platform[] = "xcb";
  char display_option[] = "--display";
  char display[] = ":4";
  // One option has a single dash and the other a double one, and both must be recognised. The
  // closing null is not counted in the 5 passed below.
  char* argv[] = {program, platform_option, platform, display_option, display, nullptr};
  const DisplayRequest request = read_display_request(5, argv);
  // Cleared before the second request is read, and so that later tests in this process do not
  // inherit them.
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("DISPLAY");
  EXPECT_EQ(request.platform, "xcb");
  EXPECT_EQ(request.x11_display, ":4");

  char* alone[] = {program, nullptr};
  // With neither an argument nor the variable, the display is empty rather than some default.
  EXPECT_EQ(read_display_request(1, alone).x11_display, "");
}

}  // namespace
}  // namespace velnor::platform::detail
