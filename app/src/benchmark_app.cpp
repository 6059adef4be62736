// SPDX-License-Identifier: Apache-2.0
#include "benchmark_app.h"

#include "benchmark_dialog.h"

namespace velnor::app {
namespace {

// "Local applications created by the application wizard": recorded, never written under.
constexpr char16_t kRegistryKey[] = u"Локальные приложения, созданные с помощью мастера приложений";

}  // namespace

BenchmarkApp::BenchmarkApp() = default;

BenchmarkApp::~BenchmarkApp() = default;

BEGIN_MESSAGE_MAP(BenchmarkApp, platform::CWinApp)
END_MESSAGE_MAP()

bool BenchmarkApp::InitInstance() {
  // The device shell's extra controls come first on the device; the desktop has none to set up.
  SetRegistryKey(kRegistryKey);
  BenchmarkDialog dialog;
  main_window = &dialog;
  dialog.DoModal();
  return false;
}

}  // namespace velnor::app
