// SPDX-License-Identifier: Apache-2.0
#include "benchmark_app.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "modal.h"

namespace velnor::app {
namespace {

// Runs the application object's startup through its modal dialog, with a callback that inspects
// the open window and closes it, then checks what is left afterwards.
TEST(BenchmarkApp, RunsTheDialogAsMainWindowAndReturnsFalseWhenItCloses) {
  ASSERT_EQ(platform::CurrentApp(), &the_app);
  bool main_window_while_running = false;
  QString title;
  // Set up ahead of InitInstance, which does not return until the dialog closes; what holds only
  // while it is open is recorded here.
  velnor::testing::when_modal([&](QDialog& window) {
    main_window_while_running = the_app.main_window != nullptr;
    title = window.windowTitle();
    window.reject();
  });

  EXPECT_FALSE(the_app.InitInstance());
  EXPECT_TRUE(main_window_while_running);
  EXPECT_EQ(title, "velnor");
  EXPECT_EQ(the_app.main_window, nullptr) << "the reference outlived the dialog";
  EXPECT_EQ(the_app.registry_key(),
            u"Локальные приложения, созданные с помощью мастера приложений");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a window stayed open";
}

}  // namespace
}  // namespace velnor::app
