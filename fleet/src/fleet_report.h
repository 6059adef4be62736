// SPDX-License-Identifier: Apache-2.0
#pragma once

// The fleet's reports, written as every report is (velnor/runner/reporter.h): told how the hosts
// were brought together, given each host's record and judgement, then the fleet's own.

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "fleet_options.h"
#include "fleet_view.h"
#include "velnor/runner/reporter.h"

namespace velnor::fleet {

// One host's record and judgement, in the order of the ranks or the files.
struct HostDone {
  const HostView& host;
};

// The fleet's medians, summary and judging, after every host.
struct FleetDone {
  const FleetView& view;
};

using FleetPart = std::variant<HostDone, FleetDone>;

// The context is how the hosts were brought together: the launcher, its ranks, the arguments
// and the gather, or the files merged.
using FleetReporter = cli::Reporter<Json, FleetPart>;

// The base of the fleet's formats, which take each host, then the fleet.
class FleetFormat : public FleetReporter {
 public:
  void add(const FleetPart& part) final {
    std::visit(cli::PartHandlers{[this](const HostDone& done) { add_host(done.host); },
                                 [this](const FleetDone& done) { add_fleet(done.view); }},
               part);
  }

 protected:
  virtual void add_host(const HostView& host) = 0;
  virtual void add_fleet(const FleetView& view) = 0;
};

// Writes the fleet table, a row per host and the fleet's medians, then the summary line.
std::unique_ptr<FleetReporter> make_fleet_table_reporter(std::ostream& out);

// Writes {"hosts": [...], "context": {...}}: each host's record with its judgement, and the
// fleet's medians and summary beside the given context.
std::unique_ptr<FleetReporter> make_fleet_json_reporter(std::ostream& out);

// Writes every host's check or stress as metrics in the Prometheus text exposition format
// (velnor/runner/check_metrics.h), each series labelled with its host; a host without a report
// has its passed (0) alone, in the mode given ("check" or "stress"), or, given none, the first
// report's.
std::unique_ptr<FleetReporter> make_fleet_metrics_reporter(std::ostream& out, std::string mode);

// Returns why the records cannot make metrics, in one line: a host's report that is no check or
// stress, or none that is one; nothing when they can.
std::optional<std::string> metrics_problem(const std::vector<HostRecord>& records);

// Gives the reporter the view's hosts and then the fleet's part.
void report_to(FleetReporter& reporter, const FleetView& view, const Json& context);

// Writes the view's report in the format the options ask for.
void report_fleet(const FleetView& view, const FleetOptions& options, const Json& context,
                  std::ostream& out);

}  // namespace velnor::fleet
