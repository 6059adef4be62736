// SPDX-License-Identifier: Apache-2.0
#include "host_record.h"

#include <stdexcept>

namespace velnor::fleet {
namespace {

// Turns host records into JSON and back, and refuses reports that lack what the fleet reads. Small
// lookups throw std::invalid_argument naming the key, and the check functions build on them to
// walk a report in one of three shapes: a list of reports, a single order, or a verdict with CPUs.
// A record comes either from JSON that record_to_json wrote or from a bare report, and both ways
// go through the same check. Lookups return references into the document, which must outlive them.
const Json& member(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) throw std::invalid_argument(std::string("no \"") + key + "\"");
  return *found;
}

std::string text_member(const Json& object, const char* key) {
  const Json& value = member(object, key);
  if (!value.is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not text");
  return value.get<std::string>();
}

// Read as 64 bits first, so that the limits are tested before the value is narrowed: 2147483648 is
// refused rather than wrapped. Negative whole numbers pass; 4.0 does not, as the parser holds it
// as floating point.
std::int32_t count_member(const Json& object, const char* key) {
  const Json& value = member(object, key);
  if (!value.is_number_integer() || value.get<std::int64_t>() < INT32_MIN ||
      value.get<std::int64_t>() > INT32_MAX) {
    throw std::invalid_argument(std::string("\"") + key + "\" is not a whole number");
  }
  return value.get<std::int32_t>();
}

// A rate the fleet compares: a number of Mflop/s, none below zero, or null where there is no
// finite one (a run too short for the clock).
void check_rate(const Json& rate, const std::string& what) {
  if (rate.is_null()) return;
  if (!rate.is_number()) throw std::invalid_argument(what + " is not a number");
  if (rate.get<double>() < 0.0) throw std::invalid_argument(what + " is negative");
}

// The parts of a report the fleet reads; the rest is carried as it is.
void check_order_report(const Json& report) {
  if (!report.is_object()) throw std::invalid_argument("a report is not an object");
  count_member(report, "order");
  text_member(report, "solver");
  const Json& runs = member(report, "runs");
  if (!runs.is_array() || runs.empty()) throw std::invalid_argument("a report has no runs");
  // Only the kind of each run is checked, not its fields.
  for (const Json& run : runs) {
    if (!run.is_object()) throw std::invalid_argument("a run is not an object");
  }
  // Finding a key in anything but an object finds nothing, so a summary that is a list or text
  // fails here with a message about "mflops".
  const Json& mflops = member(member(report, "summary"), "mflops");
  check_rate(member(mflops, "median"), "a report's median");
}

// A --check or --stress report: a verdict and a record per CPU.
void check_cpu_report(const Json& report) {
  text_member(report, "verdict");
  const Json& cpus = member(report, "cpus");
  if (!cpus.is_array()) throw std::invalid_argument("\"cpus\" is not a list");
  for (const Json& cpu : cpus) {
    if (!cpu.is_object()) throw std::invalid_argument("a CPU is not an object");
    count_member(cpu, "cpu");
    if (!member(cpu, "passed").is_boolean()) throw std::invalid_argument("a CPU has no verdict");
    // Unlike the median of an order report, this one may be missing; when present it must be a
    // rate.
    if (const auto rate = cpu.find("median_mflops"); rate != cpu.end()) {
      check_rate(*rate, "a CPU's median");
    }
  }
}

void check_report(const Json& report) {
  if (!report.is_object()) throw std::invalid_argument("not a JSON object");
  const Json& context = member(report, "context");
  if (!context.is_object()) throw std::invalid_argument("\"context\" is not an object");
  text_member(context, "host_name");
  count_member(context, "num_cpus_allowed");
  // The shapes are tried in this order, so a report with both "reports" and "order" is judged by
  // its list alone.
  if (report.contains("reports")) {
    // Indexing a const object requires the key to exist, which the test above has made sure of.
    const Json& reports = report["reports"];
    if (!reports.is_array() || reports.empty()) throw std::invalid_argument("no reports");
    for (const Json& one : reports) check_order_report(one);
  } else if (report.contains("order")) {
    check_order_report(report);
  } else if (is_check_report(report)) {
    check_cpu_report(report);
  } else {
    throw std::invalid_argument("no \"reports\" or \"order\": not a velnor-bench report");
  }
}

}  // namespace

bool is_check_report(const Json& report) {
  // Looks only at which keys are present; check_cpu_report judges their values.
  return report.is_object() && report.contains("verdict") && report.contains("cpus");
}

Json record_to_json(const HostRecord& record) {
  Json json = Json::object();
  // A missing rank travels as null, and record_from_json turns null back into kNoRank.
  json["rank"] = record.rank == kNoRank ? Json(nullptr) : Json(record.rank);
  json["host_name"] = record.host_name;
  json["cpus"] = record.cpus;
  json["cpu_list"] = record.cpu_list ? Json(*record.cpu_list) : Json(nullptr);
  json["processor"] = record.processor;
  json["status"] = record.status;
  json["error"] = record.status == 0 ? Json(nullptr) : Json(record.error);
  json["warnings"] = record.warnings;
  json["report"] = record.report;
  return json;
}

HostRecord record_from_json(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("a host is not an object");
  HostRecord record;
  record.rank = member(json, "rank").is_null() ? kNoRank : count_member(json, "rank");
  record.host_name = text_member(json, "host_name");
  record.cpus = count_member(json, "cpus");
  // The key must be there even when its value is null: null means the list is unknown, while a
  // missing key is an error.
  if (const Json& list = member(json, "cpu_list"); !list.is_null()) {
    record.cpu_list = text_member(json, "cpu_list");
  }
  record.processor = text_member(json, "processor");
  record.status = count_member(json, "status");
  // Read only for a failure, because a success carries null here, which text_member would refuse.
  if (record.status != 0) record.error = text_member(json, "error");
  const Json& warnings = member(json, "warnings");
  if (!warnings.is_array()) throw std::invalid_argument("\"warnings\" is not a list");
  for (const Json& warning : warnings) {
    if (!warning.is_string()) throw std::invalid_argument("a warning is not text");
    record.warnings.push_back(warning.get<std::string>());
  }
  record.report = member(json, "report");
  // Keeps status and report in step: status 0 comes with a report that passes the checks, any
  // other status with null.
  if (record.status == 0) {
    check_report(record.report);
  } else if (!record.report.is_null()) {
    throw std::invalid_argument("a failed host has a report");
  }
  return record;
}

HostRecord record_from_report(Json report, std::int32_t index) {
  // Must come first: the lookups below index the context without testing that the keys exist or
  // have the right type.
  check_report(report);
  const Json& context = report["context"];
  HostRecord record;
  record.rank = index;
  record.host_name = context["host_name"].get<std::string>();
  record.cpus = context["num_cpus_allowed"].get<std::int32_t>();
  // The check does not cover this key, so it is tested here; when it is absent or not text, the
  // processor stays empty.
  if (const auto processor = context.find("processor");
      processor != context.end() && processor->is_string()) {
    record.processor = processor->get<std::string>();
  }
  // Moved last, since context and processor refer into the report.
  record.report = std::move(report);
  return record;
}

}  // namespace velnor::fleet
