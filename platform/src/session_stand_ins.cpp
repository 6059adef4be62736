// SPDX-License-Identifier: Apache-2.0
#include "session_stand_ins.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <cstdlib>

#include "runtime_directory.h"

namespace velnor::platform::detail {
namespace {

QtMessageHandler g_next_handler = nullptr;

// The toolkit ends the process at once, running neither destructors nor exit(), after a fatal
// message and when its Wayland connection breaks ("The Wayland connection broke. Did the
// Wayland compositor die?", "The Wayland connection experienced a fatal error: ..."): the
// runtime directory goes as the message is told.
void remove_before_abrupt_end(QtMsgType type, const QMessageLogContext& context,
                              const QString& message) {
  if (type == QtFatalMsg || message.startsWith(QLatin1String("The Wayland connection "))) {
    remove_live_runtime_directory();
  }
  if (g_next_handler != nullptr) g_next_handler(type, context, message);
}

}  // namespace

SessionStandIns::SessionStandIns() {
  // What a start that was killed, or lost its display, could not remove.
  remove_stale_runtime_directories(QDir::tempPath());
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    runtime_dir_ = RuntimeDirectory::create(QDir::tempPath());
    if (runtime_dir_ != nullptr) {
      setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_dir_->path()).constData(), 1);
      g_next_handler = qInstallMessageHandler(remove_before_abrupt_end);
    }
  }
  // The session bus is named in the environment or, under systemd, is the runtime directory's
  // "bus"; without either, D-Bus would launch one.
  const QString bus = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/bus";
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
      (runtime_dir_ != nullptr || !QFileInfo(bus).exists())) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    bus_disabled_ = true;
  }
}

SessionStandIns::~SessionStandIns() {
  if (bus_disabled_) unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (runtime_dir_ != nullptr) {
    unsetenv("XDG_RUNTIME_DIR");
    qInstallMessageHandler(g_next_handler);
  }
}

}  // namespace velnor::platform::detail
