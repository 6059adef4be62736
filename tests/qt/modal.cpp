// SPDX-License-Identifier: Apache-2.0
#include "modal.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <utility>

namespace velnor::testing {
namespace {

constexpr int kPollMs = 10;
constexpr int kPolls = 500;

// Calls act with the active modal widget of type Widget as soon as there is one, polling for a
// while; gives up silently, so that a test waiting for a window that never came fails on its
// own checks rather than hanging.
template <class Widget, class Act>
void when_active(Act act, int polls_left = kPolls) {
  QTimer::singleShot(kPollMs, [act = std::move(act), polls_left]() mutable {
    if (auto* widget = qobject_cast<Widget*>(QApplication::activeModalWidget())) {
      act(*widget);
    } else if (polls_left > 0) {
      when_active<Widget>(std::move(act), polls_left - 1);
    }
  });
}

}  // namespace

void when_modal(std::function<void(QDialog&)> steps) {
  when_active<QDialog>([steps = std::move(steps)](QDialog& dialog) {
    steps(dialog);
    if (dialog.isVisible()) dialog.reject();
  });
}

std::shared_ptr<MessageBoxSeen> close_next_message_box() {
  auto seen = std::make_shared<MessageBoxSeen>();
  when_active<QMessageBox>([seen](QMessageBox& box) {
    seen->shown = true;
    seen->text = box.text();
    box.accept();
  });
  return seen;
}

}  // namespace velnor::testing
