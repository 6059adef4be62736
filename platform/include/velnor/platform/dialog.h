// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <optional>

#include "velnor/platform/command_target.h"
#include "velnor/platform/resources.h"
#include "velnor/platform/text.h"

namespace velnor::platform {

inline constexpr unsigned WM_SETICON = 0x0080;
inline constexpr int ICON_SMALL = 0;
inline constexpr int ICON_BIG = 1;

namespace detail {
class DialogWindow;
}

class CDialog;

// A data exchange in progress: toward the controls, or (save_and_validate) from them.
class CDataExchange {
 public:
  CDataExchange(CDialog& dialog, bool save_and_validate)
      : dialog_(dialog), save_and_validate_(save_and_validate) {}
  CDialog& dialog() const { return dialog_; }
  bool save_and_validate() const { return save_and_validate_; }
  // An exchange that failed; the others still run, and UpdateData reports the failure.
  void record_failure() { failed_ = true; }
  bool failed() const { return failed_; }

 private:
  CDialog& dialog_;
  bool save_and_validate_;
  bool failed_ = false;
};

// Moves text between value and the window text of control id, in the exchange's direction.
// Returns false, and records the failure in the exchange, when the dialog has no such control.
bool DDX_Text(CDataExchange* exchange, int id, CString& value);

// A modal dialog built from a template of the program's resources.
class CDialog : public CCmdTarget {
 public:
  explicit CDialog(int template_id, CDialog* parent = nullptr);
  ~CDialog() override;

  // Creates the window from the template, runs OnInitDialog, shows the window and runs its modal
  // loop until EndDialog. Returns the code given to EndDialog, or -1 when the template is missing.
  int DoModal();

  // Ends the modal loop; DoModal returns result. Called before the loop runs (from
  // OnInitDialog), DoModal returns result without showing the window.
  void EndDialog(int result);

  // Runs DoDataExchange toward the controls or, when save_and_validate, from them. Returns false
  // when an exchange failed.
  bool UpdateData(bool save_and_validate = true);

  // Handles WM_SETICON: sets the window's big or small icon and returns the one it replaces.
  // Other messages are ignored and return null.
  HICON SendMessage(unsigned message, int icon_size, HICON icon);

  // Runs the data exchange toward the controls; returns true to give the focus to the first tab
  // stop.
  virtual bool OnInitDialog();

 protected:
  virtual void DoDataExchange(CDataExchange* exchange);
  // Reads the controls back, then ends the modal loop with IDOK.
  virtual void OnOK();
  // Ends the modal loop with IDCANCEL.
  virtual void OnCancel();

  DECLARE_MESSAGE_MAP()

 private:
  friend bool DDX_Text(CDataExchange* exchange, int id, CString& value);
  friend detail::DialogWindow* window_of(CDialog& dialog);

  int template_id_;
  CDialog* parent_;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  std::unique_ptr<detail::DialogWindow> window_;
  bool in_modal_loop_ = false;
  std::optional<int> early_result_;  // EndDialog before the modal loop
};

}  // namespace velnor::platform
