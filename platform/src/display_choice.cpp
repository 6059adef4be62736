// SPDX-License-Identifier: Apache-2.0
#include "display_choice.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPluginLoader>
#include <cstring>

namespace velnor::platform::detail {
namespace {

// The argument's value when argv[at] is the toolkit option `name` (one dash or two) with its
// value in the next argument.
std::optional<QByteArray> option_value(int argc, char** argv, int at, const char* name) {
  const QByteArray argument(argv[at]);
  if (at + 1 >= argc ||
      (argument != QByteArray("-") + name && argument != QByteArray("--") + name)) {
    return std::nullopt;
  }
  return QByteArray(argv[at + 1]);
}

// An X display names a host, a server and a screen; windows of one server are one display
// whichever screen or local transport ("unix", none) was named.
QString x11_identity(const QByteArray& display) {
  const qsizetype colon = display.lastIndexOf(':');
  QByteArray host = colon < 0 ? QByteArray() : display.left(colon);
  QByteArray server = display.mid(host.size() + 1);
  if (const qsizetype dot = server.indexOf('.'); dot >= 0) server.truncate(dot);
  if (host == "unix") host.clear();
  return QStringLiteral("x11 %1:%2")
      .arg(QString::fromLocal8Bit(host), QString::fromLocal8Bit(server));
}

// Where a Wayland client connects: an absolute WAYLAND_DISPLAY, or the name (wayland-0 unless
// given) in the runtime directory; empty when there is no runtime directory to look in.
QByteArray wayland_socket_path(const DisplayRequest& request) {
  const QByteArray name = request.wayland_display.isEmpty() ? "wayland-0" : request.wayland_display;
  if (name.startsWith('/')) return name;
  if (request.runtime_dir.isEmpty()) return {};
  return request.runtime_dir + '/' + name;
}

bool is_windowless(const QByteArray& platform) {
  return platform == "offscreen" || platform == "minimal";
}

std::optional<DisplayChoice> try_platform(const QByteArray& platform, const DisplayRequest& request,
                                          const DisplayProbes& probes) {
  const qsizetype colon = platform.indexOf(':');  // options follow a colon
  const QByteArray base = colon < 0 ? platform : platform.left(colon);
  if (base == "xcb") {
    if (request.x11_display.isEmpty() || !probes.x11_answers(request.x11_display)) return {};
    return DisplayChoice{platform, x11_identity(request.x11_display)};
  }
  if (base.startsWith("wayland")) {
    const QByteArray path = wayland_socket_path(request);
    if (path.isEmpty() || !probes.wayland_answers(path)) return {};
    return DisplayChoice{platform, QStringLiteral("wayland ") + QString::fromLocal8Bit(path)};
  }
  if (is_windowless(base)) return DisplayChoice{platform, QString()};
  // A platform of its own screen (eglfs, linuxfb, ...): the toolkit finds out whether it starts,
  // but aborts on a name it has no plugin for.
  if (!probes.platform_exists(base)) return {};
  return DisplayChoice{platform, QStringLiteral("platform ") + QString::fromLocal8Bit(base)};
}

bool x11_server_answers(const QByteArray& display, ProbeConnections& kept) {
  xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  kept.keep_x11(connection);
  return true;
}

bool wayland_compositor_answers(const QByteArray& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (static_cast<std::size_t>(socket_path.size()) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socket_path.constData(),
              static_cast<std::size_t>(socket_path.size()));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answers;
}

// Reads each platform plugin's keys from its metadata, without loading it, where the toolkit
// looks for them.
bool platform_plugin_exists(const QByteArray& platform) {
  QStringList directories = QCoreApplication::libraryPaths();
  for (QString& directory : directories) directory += QStringLiteral("/platforms");
  const QByteArray own_path = qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
  if (!own_path.isEmpty()) directories.prepend(QString::fromLocal8Bit(own_path));
  const QString name = QString::fromLocal8Bit(platform);
  for (const QString& directory : directories) {
    const QDir dir(directory);
    for (const QString& file : dir.entryList(QDir::Files)) {
      const QJsonObject metadata = QPluginLoader(dir.filePath(file)).metaData();
      const QJsonArray keys = metadata.value(QStringLiteral("MetaData"))
                                  .toObject()
                                  .value(QStringLiteral("Keys"))
                                  .toArray();
      for (const auto& key : keys) {
        if (key.toString().compare(name, Qt::CaseInsensitive) == 0) return true;
      }
    }
  }
  return false;
}

}  // namespace

DisplayRequest read_display_request(int argc, char** argv) {
  DisplayRequest request{qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"),
                         qgetenv("XDG_RUNTIME_DIR"), qgetenv("XDG_SESSION_TYPE")};
  for (int at = 1; at < argc; ++at) {
    if (auto value = option_value(argc, argv, at, "platform")) request.platform = *value;
    if (auto value = option_value(argc, argv, at, "display")) request.x11_display = *value;
  }
  return request;
}

ProbeConnections::~ProbeConnections() { release(); }

void ProbeConnections::keep_x11(xcb_connection_t* connection) { x11_.push_back(connection); }

void ProbeConnections::release() {
  for (xcb_connection_t* connection : x11_) xcb_disconnect(connection);
  x11_.clear();
}

DisplayProbes system_display_probes(ProbeConnections& kept) {
  return {[&kept](const QByteArray& display) { return x11_server_answers(display, kept); },
          wayland_compositor_answers, platform_plugin_exists};
}

std::optional<DisplayChoice> choose_display(const DisplayRequest& request,
                                            const DisplayProbes& probes) {
  QList<QByteArray> candidates = request.platform.split(';');
  if (request.platform.isEmpty()) {
    candidates.clear();
    // In a Wayland session the program runs natively, not through the X server beside it.
    if (!request.wayland_display.isEmpty() || request.session_type == "wayland") {
      candidates << "wayland";
    }
    if (!request.x11_display.isEmpty()) candidates << "xcb";
  }
  for (const QByteArray& platform : candidates) {
    if (platform.isEmpty()) continue;
    if (auto choice = try_platform(platform, request, probes)) return choice;
  }
  return std::nullopt;
}

}  // namespace velnor::platform::detail
