// SPDX-License-Identifier: Apache-2.0
#include "wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <mutex>

namespace velnor::platform::detail {
namespace {

std::mutex g_mutex;
int g_count = 0;

}  // namespace

void change_wait_cursor_count(int step) {
  const std::lock_guard lock(g_mutex);
  if (step < 0 && g_count == 0) return;  // an unmatched end must not pop someone else's cursor
  g_count += step;
  if (step > 0 && g_count == 1) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  if (step < 0 && g_count == 0) QGuiApplication::restoreOverrideCursor();
}

int wait_cursor_count() {
  const std::lock_guard lock(g_mutex);
  return g_count;
}

}  // namespace velnor::platform::detail
