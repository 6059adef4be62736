// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <string>
#include <vector>

#include "fleet_report.h"
#include "velnor/runner/printable.h"

namespace velnor::fleet {
namespace {

// The widths of the columns need every row, and the rates' columns the fleet's medians, so each
// host's row is kept until the fleet's part.
class FleetTableReporter final : public FleetFormat {
 public:
  // Keeps a reference only, so the stream must outlive the reporter.
  explicit FleetTableReporter(std::ostream& out) : out_(out) {}

  void begin(const Json&) override {}

  // Nothing is left to write here: add_fleet puts out the whole table, so a report without its
  // FleetDone part prints nothing.
  void end() override {}

 private:
  // A host's row but for its rates, whose columns are the fleet's medians.
  struct Row {
    // The five cells before the rates, in the order of add_fleet's header: rank, host, CPUs,
    // kernels, processor.
    std::vector<std::string> first_cells;
    std::vector<HostPoint> points;
    std::string bits;
    std::string flags;
  };

  void add_host(const HostView& host) override {
    // The label goes in as it stands because view_fleet has already made it printable; kernels and
    // processor are still raw in the view and are made printable here.
    Row row{.first_cells = {host.record.rank == kNoRank ? "-" : std::to_string(host.record.rank),
                            host.label, host.cpus > 0 ? std::to_string(host.cpus) : "-",
                            host.kernels.empty() ? "-" : cli::printable(host.kernels),
                            host.processor.empty() ? "-" : cli::printable(host.processor)},
            .points = host.points,
            .bits = bits_word(host.bits),
            .flags = {}};
    for (const std::string& flag : host.flags) {
      if (!row.flags.empty()) row.flags += ", ";
      row.flags += flag;
      if (flag == "failed") row.flags += ": " + cli::printable(host.record.error);
      if ((flag == "wrong bits" || flag == "bits undecided") && !host.wrong_detail.empty()) {
        row.flags += ": " + cli::printable(host.wrong_detail);
      }
      if (flag == "slow CPUs") {
        // The first CPU follows a space and the others a comma, so CPUs 3 and 7 read "slow CPUs
        // 3,7".
        for (std::size_t i = 0; i < host.slow_cpus.size(); ++i) {
          row.flags += i == 0 ? ' ' : ',';
          row.flags += std::to_string(host.slow_cpus[i]);
        }
      }
    }
    hosts_.push_back(std::move(row));
  }

  void add_fleet(const FleetView& view) override {
    std::vector<std::string> header = {"#", "host", "CPUs", "kernels", "processor"};
    for (const FleetMedian& median : view.medians) {
      header.push_back((median.key.order > 0 ? std::to_string(median.key.order) + " " : "") +
                       median.key.solver + " Mflop/s");
      header.push_back("ratio");
    }
    header.insert(header.end(), {"bits", "flags"});
    // Five fixed columns come first and each median adds two, so median i has its rate at 5 + 2i
    // and its ratio at 6 + 2i. With two medians the header has 11 cells, bits at 9 and flags at
    // 10.
    const std::size_t first_point = 5;
    const std::size_t bits_column = header.size() - 2;

    std::vector<std::vector<std::string>> rows;
    for (const Row& host : hosts_) {
      std::vector<std::string> row = host.first_cells;
      for (const FleetMedian& median : view.medians) {
        // Looked up by key, not by position, since hosts need not share the same points; a failed
        // host has none and shows "-" throughout.
        const auto point =
            std::find_if(host.points.begin(), host.points.end(),
                         [&median](const HostPoint& p) { return p.key == median.key; });
        row.push_back(point == host.points.end() ? "-" : fixed2(point->median_mflops));
        row.push_back(point == host.points.end() ? "-" : fixed2(point->ratio));
      }
      row.push_back(host.bits);
      row.push_back(host.flags);
      rows.push_back(std::move(row));
    }
    // Sized like the header so that the width loop can index it; cells not set below stay empty.
    std::vector<std::string> median_row(header.size());
    median_row[1] = "fleet median";
    for (std::size_t i = 0; i < view.medians.size(); ++i) {
      median_row[first_point + 2 * i] = fixed2(view.medians[i].median_mflops);
      median_row[first_point + 2 * i + 1] = "1.00";
    }
    rows.push_back(std::move(median_row));

    // Widths in characters, not bytes: a processor name or "×" may hold more than one byte each.
    const auto width = [](const std::string& text) {
      // UTF-8 continuation bytes have 10 as their top two bits, so the mask leaves 0x80 and they
      // are not counted: "×" is two bytes and counts once.
      return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      }));
    };
    std::vector<std::size_t> widths(header.size());
    for (std::size_t c = 0; c < header.size(); ++c) {
      widths[c] = width(header[c]);
      // Taking the largest width over header and rows also keeps the padding's subtraction in
      // write_row from going below zero.
      for (const auto& row : rows) widths[c] = std::max(widths[c], width(row[c]));
    }
    const auto right_aligned = [&](std::size_t c) {
      return c == 0 || c == 2 || (c >= first_point && c < bits_column);
    };
    const auto write_row = [&](const std::vector<std::string>& row) {
      std::string line;
      for (std::size_t c = 0; c < row.size(); ++c) {
        const std::string padding(widths[c] - width(row[c]), ' ');
        if (c > 0) line += "  ";
        // The last cell gets no padding, but the median row ends in empty cells whose separators
        // and padding would trail; the loop below strips them.
        line += right_aligned(c) ? padding + row[c] : row[c] + (c + 1 < row.size() ? padding : "");
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out_ << line << '\n';
    };
    write_row(header);
    for (const auto& row : rows) write_row(row);
    out_ << '\n' << view.summary << '\n';
    if (!view.microcode.empty()) out_ << view.microcode << '\n';
    out_ << "bits judged by " << view.bits_by << "; slow: below " << fixed2(view.slow_below)
         << " × the fleet's median\n";
  }

  std::ostream& out_;
  std::vector<Row> hosts_;
};

}  // namespace

std::unique_ptr<FleetReporter> make_fleet_table_reporter(std::ostream& out) {
  return std::make_unique<FleetTableReporter>(out);
}

}  // namespace velnor::fleet
