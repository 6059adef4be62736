// SPDX-License-Identifier: Apache-2.0
#include "session_stand_ins.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>

namespace velnor::platform::detail {

SessionStandIns::SessionStandIns() {
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/velnor-runtime-XXXXXX");
    if (dir->isValid()) {  // made with mode 0700, as a runtime directory must be
      setenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->path()).constData(), 1);
      runtime_dir_ = std::move(dir);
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
  if (runtime_dir_ != nullptr) unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace velnor::platform::detail
