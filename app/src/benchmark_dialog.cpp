// SPDX-License-Identifier: Apache-2.0
#include "benchmark_dialog.h"

#include <cstdint>
#include <utility>

#include "resource_ids.h"
#include "velnor/benchmark_result.h"
#include "velnor/figure_text.h"
#include "velnor/platform/text.h"
#include "velnor/run.h"

namespace velnor::app {

using namespace velnor::platform;

namespace {

// Runs the benchmark from a button and shows its four figures as text. A click goes through the
// message map to OnRunBenchmark, which collects the numbers, turns them into lines and stores
// those in the dialog's members. UpdateData then passes them to the controls by way of
// DoDataExchange.
constexpr std::int32_t kOrder = 200;

// Holds the application's wait cursor for its lifetime, so that every way out of a handler,
// an exception included, ends it.
class WaitCursorScope {
 public:
  explicit WaitCursorScope(CCmdTarget& target) : target_(target) { target_.BeginWaitCursor(); }
  ~WaitCursorScope() { target_.EndWaitCursor(); }
  WaitCursorScope(const WaitCursorScope&) = delete;
  WaitCursorScope& operator=(const WaitCursorScope&) = delete;

 private:
  CCmdTarget& target_;
};

}  // namespace

BenchmarkDialog::BenchmarkDialog(CDialog* parent)
    : CDialog(IDD_BENCHMARK_DIALOG, parent), dialog_icon(LoadIcon(IDI_PROGRAM)) {}

BenchmarkDialog::~BenchmarkDialog() = default;

BEGIN_MESSAGE_MAP(BenchmarkDialog, CDialog)
ON_CONTROL_RANGE(BN_CLICKED, IDC_RUN_BENCHMARK, IDC_RUN_BENCHMARK, OnRunBenchmark)
END_MESSAGE_MAP()

void BenchmarkDialog::DoDataExchange(CDataExchange* exchange) {
  DDX_Text(exchange, IDC_MFLOPS, mflops_text);
  DDX_Text(exchange, IDC_TIME, time_text);
  DDX_Text(exchange, IDC_NORM_RES, norm_res_text);
  DDX_Text(exchange, IDC_PRECISION, precision_text);
}

bool BenchmarkDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SendMessage(WM_SETICON, ICON_BIG, dialog_icon);
  SendMessage(WM_SETICON, ICON_SMALL, dialog_icon);
  // Returning true leaves the initial focus to the dialog manager; false would mean that the
  // handler had set it.
  return true;
}

void BenchmarkDialog::OnRunBenchmark() {
  // Declared first and so destroyed last: the wait cursor covers the run, the formatting and the
  // update of the controls.
  const WaitCursorScope wait(*this);
  BenchmarkResult result;
  double mflops = 0.0;
  double time = 0.0;
  double norm_res = 0.0;
  double precision = 0.0;
  run_and_collect(result, kOrder, mflops, time, norm_res, precision);
  // Formatted aside first, so that a failure here leaves all four lines as they were.
  const FigureLines lines = figure_lines(mflops, time, norm_res, precision);
  CString mflops_line = FromUtf8(lines.mflops);
  CString time_line = FromUtf8(lines.time);
  CString norm_res_line = FromUtf8(lines.norm_res);
  CString precision_line = FromUtf8(lines.precision);
  mflops_text = std::move(mflops_line);
  time_text = std::move(time_line);
  norm_res_text = std::move(norm_res_line);
  precision_text = std::move(precision_line);
  // False means from members to controls; true would read the old text back over the new lines.
  UpdateData(false);
}

}  // namespace velnor::app
