// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "velnor/platform/dialog.h"

namespace velnor::app {

// The program's only window: one button that runs the benchmark at order 200 and four lines
// that show the figures of the last run.
class BenchmarkDialog : public platform::CDialog {
 public:
  explicit BenchmarkDialog(platform::CDialog* parent = nullptr);
  ~BenchmarkDialog() override;

 protected:
  void DoDataExchange(platform::CDataExchange* exchange) override;
  bool OnInitDialog() override;

  // Runs the benchmark once and shows its four figures.
  void OnRunBenchmark();

  DECLARE_MESSAGE_MAP()

 private:
  platform::HICON dialog_icon;
  platform::CString mflops_text;
  platform::CString time_text;
  platform::CString norm_res_text;
  platform::CString precision_text;
};

}  // namespace velnor::app
