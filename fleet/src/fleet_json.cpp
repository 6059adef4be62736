// SPDX-License-Identifier: Apache-2.0
#include <vector>

#include "fleet_report.h"

namespace velnor::fleet {
namespace {

// Collects one JSON object for each host as the hosts arrive and writes the whole document only
// when the fleet's part comes. begin keeps the context, add_host appends to hosts_, and add_fleet
// joins both with the medians and summary and prints them. add_fleet therefore has to follow the
// last add_host, and it runs once only, since it moves hosts_ away.
class FleetJsonReporter final : public FleetFormat {
 public:
  explicit FleetJsonReporter(std::ostream& out) : out_(out) {}

  void begin(const Json& context) override { context_ = context; }

  void end() override {}

 private:
  void add_host(const HostView& host) override {
    Json json = record_to_json(host.record);
    // Moved out, not copied, as a report can be large; the emptied key is erased and set again
    // after the host's own figures.
    Json report = std::move(json["report"]);
    json.erase("report");
    json["kernels"] = host.kernels.empty() ? Json(nullptr) : Json(host.kernels);
    Json points = Json::array();
    for (const HostPoint& point : host.points) {
      // An order of 0 or less is written as null, so a reader never takes it for a real order.
      points.push_back({{"order", point.key.order > 0 ? Json(point.key.order) : Json(nullptr)},
                        {"solver", point.key.solver},
                        {"median_mflops", point.median_mflops},
                        {"ratio", point.ratio},
                        {"bits", bits_word(point.bits)},
                        {"bits_by", point.bits_by}});
    }
    json["results"] = std::move(points);
    json["lowest_ratio"] = host.lowest_ratio ? Json(*host.lowest_ratio) : Json(nullptr);
    json["bits"] = host.bits == Bits::none ? Json(nullptr) : Json(bits_word(host.bits));
    json["flags"] = host.flags;
    json["microcode"] = host.microcode;
    json["report"] = std::move(report);
    hosts_.push_back(std::move(json));
  }

  void add_fleet(const FleetView& view) override {
    Json medians = Json::array();
    for (const FleetMedian& median : view.medians) {
      medians.push_back({{"order", median.key.order > 0 ? Json(median.key.order) : Json(nullptr)},
                         {"solver", median.key.solver},
                         {"median_mflops", median.median_mflops},
                         {"hosts", median.hosts}});
    }
    Json context = context_;
    context["slow_below"] = view.slow_below;
    context["medians"] = std::move(medians);
    context["bits_by"] = view.bits_by;
    context["summary"] = view.summary;
    context["microcode"] = view.microcode.empty() ? Json(nullptr) : Json(view.microcode);
    if (!view.cpus.empty()) context["cpus"] = view.cpus;
    const Json document = {{"hosts", std::move(hosts_)}, {"context", std::move(context)}};
    // With the replace handler, text that is not valid UTF-8 gets replacement characters; the
    // default handler would throw and lose the document.
    out_ << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  }

  std::ostream& out_;
  Json context_;
  Json hosts_ = Json::array();
};

}  // namespace

std::unique_ptr<FleetReporter> make_fleet_json_reporter(std::ostream& out) {
  return std::make_unique<FleetJsonReporter>(out);
}

}  // namespace velnor::fleet
