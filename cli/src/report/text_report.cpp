// SPDX-License-Identifier: Apache-2.0
#include <string>
#include <string_view>

#include "report/formats.h"
#include "report/limit_text.h"
#include "velnor/figure_text.h"

namespace velnor::cli {
namespace {

// Prints a report as its parts arrive: the figures of a timed run at once, then the summary of a
// point and its limit line. Little is kept between parts, just the thread count and the number of
// runs printed, so nothing is left to write at the end.
std::string spread_line(std::string_view label, std::string_view number_format, Spread s) {
  return std::string(label) + format_figure(number_format, s.min) + " / " +
         format_figure(number_format, s.median) + " / " + format_figure(number_format, s.max);
}

class TextReporter final : public RunnerReporter {
 public:
  explicit TextReporter(std::ostream& out) : out_(out) {}

  // The plan must hold at least one point. The first point's thread count is the one printed in
  // every summary.
  void begin(const ReportContext& context) override { threads_ = context.points.front().threads; }

  void add(const ReportPart& part) override {
    // The last handler takes the workers' records and the check's verdict, which this format
    // leaves out.
    std::visit(PartHandlers{[this](const TimedRun& timed) { write_run(timed.run); },
                            [this](const PointDone& done) { write_summary(done.summary); },
                            [](const auto&) {}},
               part);
  }

  void end() override {}

 private:
  void write_run(const RunRecord& run) {
    // The blank line goes between runs, so none comes before the first.
    if (runs_++ > 0) out_ << '\n';
    const BenchmarkResult& r = run.result;
    const FigureLines lines = figure_lines(r.mflops, r.time, r.norm_res, r.precision);
    out_ << lines.mflops << '\n'
         << lines.time << '\n'
         << lines.norm_res << '\n'
         << lines.precision << '\n';
  }

  void write_summary(const PointSummary& summary) {
    const Spread& mflops = summary.mflops;
    // One run has no spread, and its figures have already been printed.
    if (summary.runs >= 2) {
      out_ << "\nSummary of " << summary.runs << " runs on " << threads_
           << (threads_ == 1 ? " thread" : " threads") << " (min / median / max)\n"
           << spread_line("Mflop/s: ", "%.2f", mflops) << '\n';
      // The largest rate decides, so the line can appear when the minimum and median are below the
      // threshold. A maximum of 120000 Mflop/s is shown as 120.00.
      if (mflops.max >= kGflopsShownFrom) {
        // The quartiles and the deviation stay unset, because spread_line reads just the three
        // values given here.
        const Spread gflops{.min = mflops.min / 1000.0,
                            .median = mflops.median / 1000.0,
                            .max = mflops.max / 1000.0};
        out_ << spread_line("Gflop/s: ", "%.2f", gflops) << '\n';
      }
      out_ << spread_line("Time: ", "%.6f", summary.time) << '\n'
           << "Mflop/s quartiles: " << format_figure("%.2f", mflops.q1) << " / "
           << format_figure("%.2f", mflops.q3)
           << ", median absolute deviation: " << format_figure("%.2f", mflops.mad) << " ("
           << format_figure("%.1f", percent_of(mflops.mad, mflops.median)) << "%)\n";
    }
    // Outside the test for two runs, so a single run with a measured limit still gets its line.
    if (summary.limit) out_ << '\n' << limit_line(*summary.limit, mflops.median) << '\n';
  }

  std::ostream& out_;
  std::int32_t threads_ = 1;
  std::size_t runs_ = 0;
};

}  // namespace

std::unique_ptr<RunnerReporter> make_text_reporter(std::ostream& out) {
  return std::make_unique<TextReporter>(out);
}

}  // namespace velnor::cli
