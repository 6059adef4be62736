// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "velnor/platform/win_app.h"

namespace velnor::app {

// The application object: shows the main dialog modally, once, then lets the program end.
class BenchmarkApp : public platform::CWinApp {
 public:
  BenchmarkApp();
  ~BenchmarkApp() override;

  // Runs the main dialog until it closes; returns false so that the program ends.
  bool InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

// The program's one application object.
extern BenchmarkApp the_app;

}  // namespace velnor::app
