// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include "velnor/platform/command_target.h"

namespace velnor::platform {
namespace {

Qt::CursorShape shown_cursor() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
}

TEST(WaitCursor, NestsAndBringsBackTheCursorOfBeforeTheFirstBegin) {
  CCmdTarget first;
  CCmdTarget second;
  QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));  // someone else's cursor

  first.BeginWaitCursor();
  EXPECT_EQ(shown_cursor(), Qt::WaitCursor);
  second.BeginWaitCursor();  // the count is the application's, not the target's
  first.EndWaitCursor();
  EXPECT_EQ(shown_cursor(), Qt::WaitCursor);
  second.EndWaitCursor();
  EXPECT_EQ(shown_cursor(), Qt::CrossCursor);
  first.EndWaitCursor();  // unmatched: must not take away the other cursor
  EXPECT_EQ(shown_cursor(), Qt::CrossCursor);

  QGuiApplication::restoreOverrideCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace velnor::platform
