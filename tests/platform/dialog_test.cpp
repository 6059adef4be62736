#include "velnor/platform/dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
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

class ProbeDialog : public CDialog {
 public:
  ProbeDialog() : CDialog(kProbeDialog) {}

  CString note = u"from the member";
  CString absent;
  bool note_exchanged = false;
  bool absent_exchanged = true;
  int counted = 0;

 protected:
  void DoDataExchange(CDataExchange* exchange) override {
    note_exchanged = DDX_Text(exchange, kProbeText, note);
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
    EXPECT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.note, u"typed — ünïcode");
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(Dialog, AnExceptionFromAHandlerIsShownAndTheDialogGoesOn) {
  ProbeDialog dialog;
  when_modal([&](QDialog& window) {
    const auto seen = close_next_message_box();
    QTest::mouseClick(button(window, kProbeThrow), Qt::LeftButton);
    EXPECT_TRUE(seen->shown);
    EXPECT_EQ(seen->text, "disk on fire");
    EXPECT_TRUE(window.isVisible());

    QTest::mouseClick(button(window, kProbeCount), Qt::LeftButton);
    EXPECT_EQ(dialog.counted, 1);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(Dialog, WithoutItsTemplateDoModalFailsAtOnce) {
  CDialog dialog(4242);
  EXPECT_EQ(dialog.DoModal(), -1);
}

}  // namespace
}  // namespace velnor::platform
