// SPDX-License-Identifier: Apache-2.0
#include "command_dispatch.h"

#include <QMessageBox>
#include <QString>
#include <exception>

#include "velnor/platform/command_target.h"

namespace velnor::platform::detail {
namespace {

void report(QWidget* window, const char* text) noexcept {
  try {
    const QString title = window != nullptr ? window->windowTitle() : QString();
    QMessageBox::critical(window, title, QString::fromUtf8(text));
  } catch (...) {  // nothing may leave the dispatch, not even a failure to report
  }
}

}  // namespace

void deliver_command(CCmdTarget& target, int id, int code, QWidget* window) noexcept {
  try {
    target.OnCmdMsg(id, code);
  } catch (const std::exception& error) {
    report(window, error.what());
  } catch (...) {
    report(window, "unknown error");
  }
}

}  // namespace velnor::platform::detail
