// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace velnor::platform::detail {

// What a start asks of the windowing system, from its toolkit arguments and its environment.
struct DisplayRequest {
  QByteArray platform{};         // -platform or QT_QPA_PLATFORM: one or more names split by ';'
  QByteArray x11_display{};      // -display or DISPLAY
  QByteArray wayland_display{};  // WAYLAND_DISPLAY
  QByteArray runtime_dir{};      // XDG_RUNTIME_DIR
  QByteArray session_type{};     // XDG_SESSION_TYPE
};

DisplayRequest read_display_request(int argc, char** argv);

// Whether a display server answers there, and whether the toolkit has a platform of that name;
// the real ones connect and read the plugins' metadata, the tests' pretend.
struct DisplayProbes {
  std::function<bool(const QByteArray& display)> x11_answers;
  std::function<bool(const QByteArray& socket_path)> wayland_answers;
  std::function<bool(const QByteArray& platform)> platform_exists;
};

// The connections the real probes made to the servers that answered, kept open until the
// toolkit has its own: an X server resets when its last client leaves and, for that moment,
// refuses the next, so a start that let go of the only connection to its server first could find
// the server gone (Xvfb, unless told not to reset). Closed when released or destroyed.
class ProbeConnections {
 public:
  ProbeConnections() = default;
  ~ProbeConnections();
  ProbeConnections(const ProbeConnections&) = delete;
  ProbeConnections& operator=(const ProbeConnections&) = delete;

  void keep_x11(xcb_connection_t* connection);
  void release();

 private:
  std::vector<xcb_connection_t*> x11_;
};

DisplayProbes system_display_probes(ProbeConnections& kept);

// The platform the toolkit is to start, and the display its windows appear on: what tells one
// instance of the program from another. The identity is empty on a platform without windows.
struct DisplayChoice {
  QByteArray platform;
  QString identity;
};

// The first platform asked for (or, when none is, the Wayland session's, then the X display's)
// that can start; none when no display answers.
std::optional<DisplayChoice> choose_display(const DisplayRequest& request,
                                            const DisplayProbes& probes);

}  // namespace velnor::platform::detail
