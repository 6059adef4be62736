// SPDX-License-Identifier: Apache-2.0
#include "fleet_report.h"

namespace velnor::fleet {

// Drives a reporter through one whole report: begin with the context, each host in the view's
// order, the fleet's part, then end. The parts hold only references, so the view must outlive
// these calls.
void report_to(FleetReporter& reporter, const FleetView& view, const Json& context) {
  reporter.begin(context);
  for (const HostView& host : view.hosts) reporter.add(HostDone{host});
  reporter.add(FleetDone{view});
  reporter.end();
}

void report_fleet(const FleetView& view, const FleetOptions& options, const Json& context,
                  std::ostream& out) {
  const std::unique_ptr<FleetReporter> reporter =
      options.json ? make_fleet_json_reporter(out) : make_fleet_table_reporter(out);
  report_to(*reporter, view, context);
}

}  // namespace velnor::fleet
