// SPDX-License-Identifier: Apache-2.0
#include "velnor/platform/dialog.h"

#include "dialog_access.h"
#include "dialog_window.h"
#include "icon.h"
#include "velnor/platform/win_app.h"

namespace velnor::platform {

// Runs a modal dialog from a template and moves text between its controls and the program's
// variables. DoModal creates the toolkit window, lets OnInitDialog fill it and destroys it at the
// end, so window_ is null outside a run. Commands come back through the message map to OnOK and
// OnCancel, which finish through EndDialog.
CDialog::CDialog(int template_id, CDialog* parent) : template_id_(template_id), parent_(parent) {}

CDialog::~CDialog() = default;

BEGIN_MESSAGE_MAP(CDialog, CCmdTarget)
ON_BN_CLICKED(IDOK, OnOK)
ON_BN_CLICKED(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

int CDialog::DoModal() {
  const DialogTemplate* dialog = FindDialogTemplate(template_id_);
  if (dialog == nullptr) return -1;
  QWidget* parent_window = parent_ != nullptr ? parent_->window_.get() : nullptr;
  window_ = std::make_unique<detail::DialogWindow>(*this, *dialog, parent_window);
  // Must precede OnInitDialog, which may itself call EndDialog; a result left from an earlier run
  // would otherwise end this one unseen.
  early_result_.reset();
  if (OnInitDialog()) window_->focus_first_tab_stop();
  int result = 0;
  if (early_result_) {
    result = *early_result_;
  } else {
    in_modal_loop_ = true;
    result = window_->exec();
    in_modal_loop_ = false;
  }
  window_.reset();
  // The caller may destroy this object after the return, so the application must not keep pointing
  // to it.
  if (CWinApp* app = CurrentApp(); app != nullptr && app->main_window == this) {
    app->main_window = nullptr;
  }
  return result;
}

void CDialog::EndDialog(int result) {
  if (window_ == nullptr) return;
  // QDialog::exec would reset a result set before it and show the window anyway.
  if (in_modal_loop_) {
    window_->done(result);
  } else {
    early_result_ = result;
  }
}

bool CDialog::UpdateData(bool save_and_validate) {
  CDataExchange exchange(*this, save_and_validate);
  DoDataExchange(&exchange);
  return !exchange.failed();
}

HICON CDialog::SendMessage(unsigned message, int icon_size, HICON icon) {
  if (message != WM_SETICON || window_ == nullptr) return nullptr;
  // Any size other than ICON_BIG selects the small icon.
  HICON& slot = icon_size == ICON_BIG ? big_icon_ : small_icon_;
  const HICON previous = slot;
  slot = icon;
  window_->set_icon(icon_size == ICON_BIG, icon != nullptr ? detail::icon_of(icon) : QIcon());
  return previous;
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  // True lets DoModal focus the first tab stop; an override that sets the focus itself returns
  // false.
  return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
  UpdateData(true);
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

detail::DialogWindow* window_of(CDialog& dialog) { return dialog.window_.get(); }

bool DDX_Text(CDataExchange* exchange, int id, CString& value) {
  detail::DialogWindow* window = window_of(exchange->dialog());
  if (window == nullptr || window->control(id) == nullptr) {
    // Makes UpdateData return false even if DoDataExchange ignores this function's result.
    exchange->record_failure();
    return false;
  }
  if (exchange->save_and_validate()) {
    value = window->control_text(id);
  } else {
    window->set_control_text(id, value);
  }
  return true;
}

}  // namespace velnor::platform
