// SPDX-License-Identifier: Apache-2.0
#include "benchmark_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <optional>
#include <vector>

#include "failing_allocation.h"
#include "modal.h"
#include "resource_ids.h"

namespace velnor::app {
namespace {

using velnor::testing::close_next_message_box;
using velnor::testing::when_modal;

// Drives the benchmark dialog through its modal loop and checks its layout, label texts, wait
// cursor, handling of failed storage, text selection and exits. Each test hands a callback to
// when_modal before calling DoModal, because DoModal does not return until the dialog has ended
// and the checks have to run inside it. The callbacks reach controls by resource id and press the
// button as a user would. The label ids are listed from top to bottom, and the tests index the
// texts by that order. The application's style sheet, the override cursor and the clipboard
// outlive a single dialog, so tests that touch them reset or recheck them.
constexpr int kLines[] = {IDC_MFLOPS, IDC_TIME, IDC_NORM_RES, IDC_PRECISION};

// A control's object name is its resource id in decimal, which is what ties the ids to the
// widgets. The result is null when no direct child has that name, and callers use it unchecked.
QWidget* control(QDialog& window, int id) {
  return window.findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

QPushButton* run_button(QDialog& window) {
  return qobject_cast<QPushButton*>(control(window, IDC_RUN_BENCHMARK));
}

// The texts follow kLines, so index 0 is the speed, 1 the time, 2 the residual and 3 the
// precision.
QStringList line_texts(QDialog& window) {
  QStringList texts;
  for (int id : kLines) texts << qobject_cast<QLabel*>(control(window, id))->text();
  return texts;
}

void click_run(QDialog& window) { QTest::mouseClick(run_button(window), Qt::LeftButton); }

// The window's pixels for a rectangle in dialog units, from the font the window really uses.
QRect expected_pixels(const QFont& font, int x, int y, int cx, int cy) {
  const QFontMetrics metrics(font);
  // Dividing the width of 52 letters by 26 gives twice the average; adding 1 and halving then
  // rounds it. A width of 340 gives 13, then 14 / 2 = 7, where the exact average is about 6.5.
  const int average = (metrics.horizontalAdvance(
                           QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                           26 +
                       1) /
                      2;
  const int height = metrics.height();
  // A horizontal unit is a quarter of the average width and a vertical one an eighth of the font
  // height, both rounded to the nearest pixel. With an average of 6, x = 7 becomes (42 + 2) / 4 =
  // 11; with a height of 13, y = 18 becomes (234 + 4) / 8 = 29.
  const auto to_x = [&](int units) { return (units * average + 2) / 4; };
  const auto to_y = [&](int units) { return (units * height + 4) / 8; };
  return {to_x(x), to_y(y), to_x(cx), to_y(cy)};
}

struct ControlCase {
  int id;
  const char* kind;
  int x, y, cx, cy;
};

TEST(BenchmarkDialog, BuildsTheTemplatesControlsInTemplateOrder) {
  const ControlCase template_order[] = {
      {IDC_MFLOPS, "QLabel", 7, 18, 192, 8},    {IDC_RUN_BENCHMARK, "QPushButton", 7, 62, 84, 14},
      {IDC_TIME, "QLabel", 7, 28, 192, 8},      {IDC_NORM_RES, "QLabel", 7, 39, 192, 8},
      {IDC_PRECISION, "QLabel", 7, 49, 192, 8},
  };
  BenchmarkDialog dialog;
  when_modal([&](QDialog& window) {
    EXPECT_EQ(window.windowTitle(), "velnor");
    EXPECT_EQ(QFontInfo(window.font()).pointSize(), 8);
    EXPECT_EQ(window.size(), expected_pixels(window.font(), 0, 0, 206, 169).size());

    std::vector<QWidget*> stacked_top_first;
    // Qt keeps child widgets from the bottom of the stack to the top, so inserting each one at the
    // front puts the topmost first, as the template order expects. Children that are not widgets
    // are passed over.
    for (QObject* child : window.children()) {
      if (auto* widget = qobject_cast<QWidget*>(child))
        stacked_top_first.insert(stacked_top_first.begin(), widget);
    }
    // A failed ASSERT leaves only this callback, not the test. It has to stand before the loop,
    // which indexes both lists by the same number.
    ASSERT_EQ(stacked_top_first.size(), std::size(template_order));
    for (std::size_t i = 0; i < std::size(template_order); ++i) {
      const ControlCase& c = template_order[i];
      QWidget* widget = stacked_top_first[i];
      EXPECT_EQ(widget->objectName(), QString::number(c.id)) << "z-order position " << i;
      EXPECT_TRUE(widget->inherits(c.kind)) << c.id;
      EXPECT_EQ(widget->geometry(), expected_pixels(window.font(), c.x, c.y, c.cx, c.cy)) << c.id;
      EXPECT_TRUE(widget->isVisible()) << c.id;
      // The button is the only tab stop, and it has the focus after initialisation.
      EXPECT_EQ((widget->focusPolicy() & Qt::TabFocus) != 0, c.id == IDC_RUN_BENCHMARK) << c.id;
    }
    EXPECT_EQ(window.focusWidget(), run_button(window));
  });
  dialog.DoModal();
}

TEST(BenchmarkDialog, ShowsFourEmptyLinesBeforeTheFirstRun) {
  BenchmarkDialog dialog;
  when_modal([&](QDialog& window) {
    EXPECT_EQ(line_texts(window), QStringList({"", "", "", ""}));
    EXPECT_EQ(run_button(window)->text(), "Run benchmark");
  });
  dialog.DoModal();
}

TEST(BenchmarkDialog, EachClickRunsAFreshBenchmarkAndRewritesTheFourLines) {
  BenchmarkDialog dialog;
  when_modal([&](QDialog& window) {
    // The first round uses the mouse and the second the space bar, so the button must still hold
    // the focus after a run.
    for (int click = 1; click <= 2; ++click) {
      // Stand-ins show that the second click rewrites every line, not just new figures.
      for (int id : kLines) qobject_cast<QLabel*>(control(window, id))->setText("stale");
      if (click == 1) {
        click_run(window);
      } else {
        QTest::keyClick(window.focusWidget(), Qt::Key_Space);  // the focused button
      }
      const QStringList lines = line_texts(window);
      ASSERT_EQ(lines.size(), 4);
      // Speed and time vary from run to run, so only their format is checked, with two and four
      // decimals. The residual and the precision are the same on each run and are compared
      // exactly.
      EXPECT_TRUE(QRegularExpression("^Mflop/s: \\d+\\.\\d{2}$").match(lines[0]).hasMatch())
          << lines[0].toStdString();
      EXPECT_TRUE(QRegularExpression("^Time: \\d+\\.\\d{4}$").match(lines[1]).hasMatch())
          << lines[1].toStdString();
      EXPECT_EQ(lines[2], "Norm Res: 3.4500") << "click " << click;
      EXPECT_EQ(lines[3], "Precision: 2.22044605e-16") << "click " << click;
      EXPECT_TRUE(run_button(window)->isEnabled());
      EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor stayed";
    }
  });
  dialog.DoModal();
}

TEST(BenchmarkDialog, ARunThatRunsOutOfStorageIsReportedAndChangesNothing) {
  BenchmarkDialog dialog;
  when_modal([&](QDialog& window) {
    click_run(window);
    // A successful run comes first so that the lines hold real figures; with empty lines, a
    // failure that cleared them would go unnoticed.
    const QStringList before = line_texts(window);

    // Set up before the click, since the message box appears while click_run is still being
    // handled.
    const auto seen = close_next_message_box();
    {
      // The columns of an order-200 matrix: one block, 200 columns 208 doubles apart at a
      // cache-line boundary.
      const velnor::testing::AllocationWatch watch({.fail_size = 200 * 208 * sizeof(double) + 63});
      click_run(window);
    }
    EXPECT_TRUE(seen->shown);
    EXPECT_EQ(seen->text, "bad allocation");
    EXPECT_EQ(line_texts(window), before);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor stayed";
    EXPECT_TRUE(run_button(window)->isEnabled());
    EXPECT_TRUE(window.isVisible());

    click_run(window);  // and the program goes on
    EXPECT_EQ(line_texts(window)[2], "Norm Res: 3.4500");
  });
  dialog.DoModal();
}

// The cursor the application showed when the run asked for its matrix's columns.
std::optional<Qt::CursorShape> g_cursor_in_run;

TEST(BenchmarkDialog, TheWaitCursorShowsWhileTheBenchmarkRuns) {
  BenchmarkDialog dialog;
  when_modal([&](QDialog& window) {
    // Cleared so that a value from an earlier pass cannot stand in for this run.
    g_cursor_in_run.reset();
    {
      // The columns of an order-200 matrix, one block asked for inside the run.
      const velnor::testing::AllocationWatch watch({.on_request = [](std::size_t bytes) {
        // Requests of other sizes are ignored, and only the first match is recorded.
        if (bytes != 200 * 208 * sizeof(double) + 63 || g_cursor_in_run) return;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        // With no override cursor an arrow is stored, so a run seen without the wait cursor fails
        // differently from a run not seen at all.
        g_cursor_in_run = cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
      }});
      click_run(window);
    }
    ASSERT_TRUE(g_cursor_in_run.has_value()) << "the run was not seen";
    EXPECT_EQ(*g_cursor_in_run, Qt::WaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor stayed";
  });
  dialog.DoModal();
}

QLabel* line(QDialog& window, int id) { return qobject_cast<QLabel*>(control(window, id)); }

TEST(BenchmarkDialog, WithLargerLabelsTheLayoutGrowsAndClipsNothing) {
  // The style sheet belongs to the whole application, so it is set before the dialog is built and
  // cleared at the end; otherwise later tests would measure 12-point labels.
  qApp->setStyleSheet("QLabel { font-size: 12pt; }");
  BenchmarkDialog dialog;
  when_modal([&](QDialog& window) {
    click_run(window);
    int previous_bottom = 0;
    for (int id : kLines) {  // top to bottom
      QLabel* label = line(window, id);
      EXPECT_EQ(QFontInfo(label->font()).pointSize(), 12) << "the style sheet did not apply";
      const QSize needed = label->sizeHint();
      EXPECT_GE(label->width(), needed.width()) << label->text().toStdString();
      EXPECT_GE(label->height(), needed.height()) << label->text().toStdString();
      EXPECT_GE(label->y(), previous_bottom) << "overlaps the line above: " << id;
      // QRect::bottom() is the last row inside the rectangle, so 1 is added: a label at y = 20
      // with height 16 has bottom 35, and the next may start at 36.
      previous_bottom = label->geometry().bottom() + 1;
    }
    for (QWidget* widget : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      EXPECT_TRUE(window.rect().contains(widget->geometry())) << "outside the window";
      EXPECT_GE(widget->height(), widget->sizeHint().height())
          << widget->objectName().toStdString();
    }
  });
  dialog.DoModal();
  qApp->setStyleSheet(QString());
}

TEST(BenchmarkDialog, TheLinesAreSelectedByMouseAndKeyboardAndCopiedWithTheirLookUnchanged) {
  BenchmarkDialog dialog;
  when_modal([&](QDialog& window) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << "keys go to the active window only";
    click_run(window);
    QLabel* time = line(window, IDC_TIME);
    // As a plain text would look; grabbed before anything is selected.
    QLabel plain(time->text(), &window);
    plain.setAlignment(time->alignment());
    plain.setGeometry(time->geometry());
    plain.show();
    EXPECT_EQ(time->grab().toImage(), plain.grab().toImage()) << "selectable text looks different";
    plain.hide();

    // Three pixels from the left edge falls in the first word, and the selection stops before the
    // colon.
    QTest::mouseDClick(time, Qt::LeftButton, {}, QPoint(3, time->height() / 2));
    EXPECT_EQ(time->selectedText(), "Time") << "a double click selects a word";
    EXPECT_EQ(QApplication::focusWidget(), time) << "the click gave no focus for the keyboard";

    // Home drops the double click's selection and moves to the start; Shift+End then extends from
    // there over the whole line.
    QTest::keyClick(time, Qt::Key_Home);
    QTest::keyClick(time, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(time->selectedText(), time->text());
    // Emptied first, so that text left from before cannot pass for a copy.
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(time, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), time->text());

    // From the button, where nothing is selected, Copy takes all four lines.
    run_button(window)->setFocus();
    QTest::keySequence(run_button(window), QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), line_texts(window).join('\n'));
  });
  dialog.DoModal();
}

// One way to end the dialog and the value DoModal must then return. The lambdas capture nothing,
// so they convert to plain function pointers.
struct CloseCase {
  const char* how;
  void (*close)(QDialog&);
  int result;
};

TEST(BenchmarkDialog, EscapeTheCloseButtonAndOkEndTheModalRun) {
  const CloseCase cases[] = {
      {"Escape", [](QDialog& window) { QTest::keyClick(&window, Qt::Key_Escape); },
       platform::IDCANCEL},
      {"close button", [](QDialog& window) { window.close(); }, platform::IDCANCEL},
      {"OK", [](QDialog& window) { window.accept(); }, platform::IDOK},
  };
  for (const CloseCase& c : cases) {
    BenchmarkDialog dialog;
    bool closed = false;
    when_modal([&](QDialog& window) {
      c.close(window);
      // Read inside the callback, right after the action, so it shows that the action itself hid
      // the window.
      closed = !window.isVisible();
    });
    EXPECT_EQ(dialog.DoModal(), c.result) << c.how;
    EXPECT_TRUE(closed) << c.how;
  }
}

}  // namespace
}  // namespace velnor::app
