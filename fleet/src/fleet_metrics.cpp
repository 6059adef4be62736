// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <charconv>
#include <functional>
#include <vector>

#include "fleet_report.h"
#include "velnor/runner/check_metrics.h"

namespace velnor::fleet {
namespace {

// Turns the hosts' check or stress reports into one metrics text and judges beforehand whether a
// set of records can give one. The reporter only keeps the hosts until add_fleet, then settles the
// mode, builds a CheckMetrics for each host and hands them all to one write_check_metrics call.
// The small readers at the top return nothing, or a neutral value, for a key that is absent or of
// another type, so a report lacking a field still gives its other metrics.
std::optional<std::int32_t> whole(const Json& cpu, const char* key) {
  const auto found = cpu.find(key);
  if (found == cpu.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int32_t>();
}

// A CPU's rate against its host's median CPU's; 1, the median, where the report has none.
double ratio(const Json& cpu, const char* key) {
  const auto found = cpu.find(key);
  return found != cpu.end() && found->is_number() ? found->get<double>() : 1.0;
}

// A revision as the report writes it, "0x1000065".
std::optional<std::uint64_t> hexadecimal(const Json& cpu, const char* key) {
  const auto found = cpu.find(key);
  if (found == cpu.end() || !found->is_string()) return std::nullopt;
  const std::string& text = found->get_ref<const std::string&>();
  if (!text.starts_with("0x")) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars takes no "0x" in base 16, so reading starts two characters in. "0x1000065" gives
  // 16777317; a bare "0x" or "0x12g" gives nothing, as the number must reach the end of the text.
  const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A missing key gives an empty list, and entries that are not strings are skipped.
std::vector<std::string> names(const Json& report, const char* key) {
  std::vector<std::string> list;
  for (const Json& name : report.value(key, Json::array())) {
    if (name.is_string()) list.push_back(name.get<std::string>());
  }
  return list;
}

// Empty both for a missing key and for one that is not a string; callers cannot tell the two
// apart.
std::string text(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A host's check or stress, from the report its rank (or file) gave.
cli::CheckMetrics host_metrics(const HostView& host, const std::string& fleet_mode) {
  cli::CheckMetrics run;
  run.host = host.label;
  const Json& report = host.record.report;
  // A failed host, or one whose report is of another kind, still gets an entry with its label and
  // the fleet's mode, marked as not reported. The return comes before any of the report's keys are
  // read.
  if (host.record.status != 0 || !is_check_report(report)) {
    run.mode = fleet_mode;
    run.reported = false;
    return run;
  }
  const Json& context = report["context"];
  run.mode = text(report, "mode");
  // An interrupted run that had found nothing has not failed, as velnor-bench's own say.
  run.passed = text(report, "verdict") != "fail";
  run.interrupted = report.value("interrupted", false);
  run.start_time = cli::unix_seconds(text(context, "date"));
  run.duration_seconds = report.value("elapsed_seconds", 0.0);
  run.solves = report.value("solves", std::int64_t{0});
  run.mismatches = report.value("mismatches", std::int64_t{0});
  run.kernel_sets = names(report, "kernels");
  run.solvers = names(report, "solvers");
  run.version = text(context, "version");
  run.kernel_set = text(context, "default_kernels");
  for (const Json& record : report["cpus"]) {
    cli::CpuMetrics cpu;
    cpu.cpu = record["cpu"].get<std::int32_t>();
    cpu.core = whole(record, "core");
    cpu.package = whole(record, "package");
    cpu.numa_node = whole(record, "numa_node");
    // Without a verdict a CPU counts as not passed, while a missing "slow" below counts as not
    // slow.
    cpu.passed = record.value("passed", false);
    cpu.solves = record.value("solves", std::int64_t{0});
    cpu.mismatches = record.value("mismatches", std::int64_t{0});
    cpu.relative_rate = ratio(record, "relative_rate");
    cpu.relative_work_rate = ratio(record, "relative_work_rate");
    cpu.slow = record.value("slow", false);
    cpu.family = whole(record, "family");
    cpu.model = whole(record, "model");
    cpu.stepping = whole(record, "stepping");
    cpu.microcode = hexadecimal(record, "microcode");
    run.cpus.push_back(cpu);
  }
  return run;
}

// Every host's series together, each metric once, so the hosts are kept until the fleet's part.
class FleetMetricsReporter final : public FleetFormat {
 public:
  FleetMetricsReporter(std::ostream& out, std::string mode) : out_(out), mode_(std::move(mode)) {}

  void begin(const Json&) override {}
  void end() override {}

 private:
  void add_host(const HostView& host) override { hosts_.push_back(host); }
  void add_fleet(const FleetView&) override { write(); }

  void write() {
    // A host without a report is in the fleet's mode: the one asked for, or the first report's.
    std::string mode = mode_;
    // The mode asked for wins. If mode_ is empty, the first usable report decides: with a failed
    // host followed by one of "stress", both are written as "stress". It stays empty when no host
    // has a usable report.
    for (const HostView& host : hosts_) {
      if (!mode.empty()) break;
      if (host.record.status == 0 && is_check_report(host.record.report)) {
        mode = text(host.record.report, "mode");
      }
    }
    std::vector<cli::CheckMetrics> runs;
    for (const HostView& host : hosts_) runs.push_back(host_metrics(host, mode));
    cli::write_check_metrics(out_, runs);
  }

  std::ostream& out_;
  std::string mode_;
  // References, not copies: the HostViews given to add_host must stay alive and in place until
  // add_fleet has written.
  std::vector<std::reference_wrapper<const HostView>> hosts_;
};

}  // namespace

std::unique_ptr<FleetReporter> make_fleet_metrics_reporter(std::ostream& out, std::string mode) {
  return std::make_unique<FleetMetricsReporter>(out, std::move(mode));
}

// Returns the reason why the records cannot give metrics, or nothing if they can. One successful
// report of another kind refuses the whole set, while failed records are passed over.
std::optional<std::string> metrics_problem(const std::vector<HostRecord>& records) {
  for (const HostRecord& record : records) {
    if (record.status == 0 && !is_check_report(record.report)) {
      return "--metrics: " + record.host_name +
             "'s report is of runs; metrics are a --check's or a --stress's";
    }
  }
  // Past the loop every successful record is a check report, so this is false only when all
  // records failed or there are none.
  const bool any = std::any_of(records.begin(), records.end(), [](const HostRecord& record) {
    return record.status == 0 && is_check_report(record.report);
  });
  if (!any) return "--metrics: no host has a --check's or a --stress's report";
  return std::nullopt;
}

}  // namespace velnor::fleet
