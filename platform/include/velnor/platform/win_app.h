// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "velnor/platform/command_target.h"
#include "velnor/platform/text.h"

namespace velnor::platform {

class CDialog;

// The application object; exactly one exists, and the start-up code runs it.
class CWinApp : public CCmdTarget {
 public:
  // With no name the start-up derives it from the program file.
  explicit CWinApp(const char16_t* app_name = nullptr);
  ~CWinApp() override;

  // Called once by the start-up; returning true enters the message loop, false ends the program.
  virtual bool InitInstance();

  // Records the root under which the application's profile settings would be kept. The layer
  // itself stores nothing.
  void SetRegistryKey(const char16_t* key);
  const CString& registry_key() const { return registry_key_; }
  const CString& app_name() const { return app_name_; }

  // The application's main window; cleared by the layer when that dialog's window goes away.
  CDialog* main_window = nullptr;

  DECLARE_MESSAGE_MAP()

 private:
  CString app_name_;
  CString registry_key_;
};

// Returns the one application object, or null before it is constructed.
CWinApp* CurrentApp();

}  // namespace velnor::platform
