// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>
#include <QIcon>
#include <vector>

#include "dialog_units.h"
#include "velnor/platform/resources.h"
#include "velnor/platform/text.h"

class QLabel;

namespace velnor::platform {
class CDialog;
}

namespace velnor::platform::detail {

// The toolkit window of a CDialog: built from its template, it hands every command (button
// clicks, Escape, the close button) to the CDialog's message map. Its static texts can be
// selected by mouse and keyboard and copied; Copy with none selected copies them all.
class DialogWindow : public QDialog {
 public:
  DialogWindow(CDialog& owner, const DialogTemplate& dialog, QWidget* parent);

  // Returns the control with this id, or null.
  QWidget* control(int id) const;
  // The window text of a control; the control must exist.
  CString control_text(int id) const;
  void set_control_text(int id, const CString& text);

  // Gives the keyboard focus to the first control that takes it by Tab.
  void focus_first_tab_stop();

  // Sets the big (32 pixels and more) or the small icon; the window shows both.
  void set_icon(bool big, const QIcon& icon);

  void accept() override;
  void reject() override;

 private:
  void create_control(const DialogItemTemplate& item);
  // The base units of the largest font among the window's and its controls'.
  DialogBaseUnits layout_units() const;
  // Puts the focused static text's selection on the clipboard or, with none, the non-empty
  // static texts, one a line, in template order.
  void copy_static_texts() const;
  void deliver(int id);

  CDialog& owner_;
  std::vector<QLabel*> static_texts_;
  QIcon big_icon_;
  QIcon small_icon_;
};

}  // namespace velnor::platform::detail
