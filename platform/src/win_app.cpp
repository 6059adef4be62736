// SPDX-License-Identifier: Apache-2.0
#include "velnor/platform/win_app.h"

#include <stdexcept>

namespace velnor::platform {
namespace {

// Keeps the one live application object for CurrentApp: construction registers it and destruction
// clears it, after which another may be made.
CWinApp* g_app = nullptr;

}  // namespace

CWinApp::CWinApp(const char16_t* app_name) : app_name_(app_name != nullptr ? app_name : u"") {
  if (g_app != nullptr) throw std::logic_error("only one application object may exist");
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

// By default startup succeeds and RunApplication enters the event loop; an override returning
// false ends the run with status 0.
bool CWinApp::InitInstance() { return true; }

void CWinApp::SetRegistryKey(const char16_t* key) { registry_key_ = key; }

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp* CurrentApp() { return g_app; }

}  // namespace velnor::platform
