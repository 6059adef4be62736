// SPDX-License-Identifier: Apache-2.0
#include "velnor/platform/dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "modal.h"
#include "probe_resources.h"

namespace velnor::platform {
namespace {

using velnor::testing::close_next_message_box;
using velnor::testing::kProbeCount;
using velnor::testing::kProbeDialog;
using velnor::testing::kProbeText;
using velnor::testing::kProbeThrow;
using velnor::testing::when_modal;

// Drives CDialog through real modal loops in a Qt window, covering data exchange, click handlers,
// ending during initialisation and a missing template. DoModal blocks until the dialog ends, so a
// test that needs the open window hands its checks to when_modal first, and they run while DoModal
// is still waiting. Those checks see both sides at once: the window's controls and the dialog
// object's members.
class ProbeDialog : public CDialog {
 public:
  ProbeDialog() : CDialog(kProbeDialog) {}

  CString note = u"from the member";
  CString absent;
  // Both flags start opposite to what the test expects, so an exchange that never ran would show.
  bool note_exchanged = false;
  bool absent_exchanged = true;
  int counted = 0;

 protected:
  void DoDataExchange(CDataExchange* exchange) override {
    note_exchanged = DDX_Text(exchange, kProbeText, note);
    // There is no control 99. Its result is stored apart, so this failure does not hide that the
    // first exchange worked.
    absent_exchanged = DDX_Text(exchange, 99, absent);
  }
  void OnThrow() { throw std::runtime_error("disk on fire"); }
  void OnCount() { ++counted; }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProbeDialog, CDialog)
ON_BN_CLICKED(kProbeThrow, OnThrow)
ON_BN_CLICKED(kProbeCount, OnCount)
END_MESSAGE_MAP()

QLabel* text_control(QDialog& window) {
  // A control's object name is its id in decimal; findChild gives null when there is none.
  return window.findChild<QLabel*>(QString::number(kProbeText));
}

QPushButton* button(QDialog& window, int id) {
  return window.findChild<QPushButton*>(QString::number(id));
}

TEST(Dialog, InitialisationPushesTheMembersAndUpdateDataReadsTheControlsBack) {
  ProbeDialog dialog;
  when_modal([&](QDialog& window) {
    ASSERT_NE(text_control(window), nullptr);
    EXPECT_EQ(text_control(window)->text(), "from the member");  // the template text is gone
    EXPECT_TRUE(dialog.note_exchanged);
    EXPECT_FALSE(dialog.absent_exchanged);  // no control 99

    text_control(window)->setText(QString::fromUtf8("typed — ünïcode"));
    // True means from the controls to the members. One failed exchange makes the whole call false.
    EXPECT_FALSE(dialog.UpdateData(true)) << "the exchange with control 99 cannot succeed";
    EXPECT_EQ(dialog.note, u"typed — ünïcode");  // the other exchanges still ran
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(Dialog, AnExceptionFromAHandlerIsShownAndTheDialogGoesOn) {
  ProbeDialog dialog;
  when_modal([&](QDialog& window) {
    // Must be armed before the click: the handler's exception opens a modal box, and the click
    // does not return until that box is closed.
    const auto seen = close_next_message_box();
    QTest::mouseClick(button(window, kProbeThrow), Qt::LeftButton);
    EXPECT_TRUE(seen->shown);
    EXPECT_EQ(seen->text, "disk on fire");
    EXPECT_TRUE(window.isVisible());

    // A second click that still reaches its handler shows that the message map works on after the
    // exception.
    QTest::mouseClick(button(window, kProbeCount), Qt::LeftButton);
    EXPECT_EQ(dialog.counted, 1);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

class EndsWhileInitialising : public CDialog {
 public:
  EndsWhileInitialising() : CDialog(kProbeDialog) {}
  bool OnInitDialog() override {
    // Ends the dialog before its window is shown, then lets the base class finish its normal
    // initialisation.
    EndDialog(IDOK);
    return CDialog::OnInitDialog();
  }
};

TEST(Dialog, EndDialogWhileInitialisingEndsDoModalWithoutShowingTheWindow) {
  EndsWhileInitialising dialog;
  bool shown = false;
  // Fires in the first event loop to run, which would be the dialog's own.
  QTimer close_if_shown;
  close_if_shown.setSingleShot(true);
  // Closes the window if it does appear, so a failure is reported instead of hanging in DoModal.
  QObject::connect(&close_if_shown, &QTimer::timeout, [&shown] {
    if (QWidget* window = QApplication::activeModalWidget()) {
      shown = true;
      window->close();
    }
  });
  // A zero timeout fires only once an event loop runs. If DoModal returns without one, the timer
  // dies unfired and shown stays false.
  close_if_shown.start(0);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(shown);
}

TEST(Dialog, WithoutItsTemplateDoModalFailsAtOnce) {
  CDialog dialog(4242);
  // -1 is neither IDOK nor IDCANCEL, so a caller can tell a dialog that never opened from one that
  // was dismissed.
  EXPECT_EQ(dialog.DoModal(), -1);
}

}  // namespace
}  // namespace velnor::platform
