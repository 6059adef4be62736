// SPDX-License-Identifier: Apache-2.0
#pragma once

// Drives dialogs whose modal loop blocks the test: the steps run from inside the loop.

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

namespace velnor::testing {

// Schedules steps to run on the active modal dialog once its loop runs, and ends that dialog
// with reject() if the steps left it open.
void when_modal(std::function<void(QDialog&)> steps);

// What a message box showed; empty when none came.
struct MessageBoxSeen {
  bool shown = false;
  QString text;
};

// Schedules the next modal message box to be read and closed; the result fills in when it is.
std::shared_ptr<MessageBoxSeen> close_next_message_box();

}  // namespace velnor::testing
