// SPDX-License-Identifier: Apache-2.0
#include <bit>
#include <optional>
#include <string_view>
#include <vector>

#include "options/solver_name.h"
#include "report/check_reporter.h"
#include "report/context_json.h"
#include "report/formats.h"
#include "report/number_text.h"
#include "report/pretty_json.h"

namespace velnor::cli {
namespace {

// Writes a check's outcome as one JSON document: the verdict and totals first, then a record for
// each CPU, the worker that ran every CPU together, what was compared, the error counters and the
// context. The base class gathers the workers and the verdict through add() and the context
// through begin(); output starts only when end() runs. One PrettyJson passes through the helpers,
// some opening and closing their own object and others adding keys to one the caller opened, so
// each open needs its matching close. Keys appear in the order of the calls. A negative core or
// package number counts as unknown and is passed on as an empty optional.
std::optional<std::int32_t> known(std::int32_t value) {
  return value < 0 ? std::nullopt : std::optional(value);
}

// The "failure" key is written either way, as null for a worker that finished, so a reader can
// test it without checking that it exists.
void write_failure(PrettyJson& json, const std::optional<WorkerFailure>& failure) {
  if (!failure) {
    json.value("failure", nullptr);
    return;
  }
  json.open_object("failure");
  // The kind decides which keys follow it, while "text" below is common to all. There is no
  // default, so a new kind needs its own case here or its object would carry no "kind".
  switch (failure->kind) {
    case WorkerFailure::Kind::signal:
      json.value("kind", "signal");
      json.value("signal", failure->signal);
      json.value("signal_name", signal_name(failure->signal));
      break;
    case WorkerFailure::Kind::hung:
      json.value("kind", "hung");
      break;
    case WorkerFailure::Kind::exited:
      json.value("kind", "exited");
      json.value("exit_status", failure->exit_status);
      break;
    case WorkerFailure::Kind::error:
      json.value("kind", "error");
      json.value("message", failure->message);
      break;
    // Carries the same signal keys as a plain signal, but under its own word, so a reader can tell
    // a lack of memory from a crash.
    case WorkerFailure::Kind::out_of_memory:
      json.value("kind", "out_of_memory");
      json.value("signal", failure->signal);
      json.value("signal_name", signal_name(failure->signal));
      break;
  }
  json.value("text", failure_text(*failure));
  json.close_object();
}

// A point's key, in an object the caller opened.
void write_point(PrettyJson& json, const PointKey& point) {
  json.value("kernels", point.kernels->name);
  json.value("solver", solver_name(point.solver));
  json.value("order", point.order);
  json.value("threads", point.threads);
}

// Opens an object without a name because each record is an element of the caller's
// "mismatch_details" array.
void write_mismatch(PrettyJson& json, const MismatchRecord& record) {
  json.open_object();
  write_point(json, record.point);
  json.value("at_seconds", record.at);
  json.value("time", record.utc_time);
  const WorkerMismatch& m = record.mismatch;
  json.value("differing_elements", m.differing_elements);
  json.open_object("first_difference");
  json.value("part", std::string_view(m.part));
  json.value("row", m.row);
  json.value("column", m.column);
  json.value("expected", hex_bits(m.expected_bits));
  json.value("computed", hex_bits(m.computed_bits));
  // The exclusive or leaves a 1 at each bit where the two values disagree: bits ending in 1000
  // against 1010 leave 0010, so the count below is 1.
  json.value("differing_bits", hex_bits(m.expected_bits ^ m.computed_bits));
  json.value("differing_bit_count", std::popcount(m.expected_bits ^ m.computed_bits));
  json.close_object();
  json.close_object();
}

// A CPU's identity beside its place: null where the system does not say, the microcode and the
// PPIN as the kernel writes them, in hexadecimal (a PPIN needs all 64 bits, which a JSON number
// read as a double would round).
void write_identity(PrettyJson& json, const CpuIdentity& identity) {
  // Keeps an absent value absent, so that it does not turn into the text of a zero.
  const auto hex = [](const std::optional<std::uint64_t>& value) {
    return value ? std::optional(hex_text(*value)) : std::nullopt;
  };
  json.optional_value("numa_node", identity.numa_node);
  json.optional_value("thread", identity.thread);
  json.optional_value("family", identity.family);
  json.optional_value("model", identity.model);
  json.optional_value("stepping", identity.stepping);
  json.optional_value("microcode", hex(identity.microcode));
  json.optional_value("ppin", hex(identity.ppin));
}

// A worker's record, in an object the caller opened.
void write_worker(PrettyJson& json, const WorkerReport& worker) {
  // The worker for all CPUs together has several places, so it lists them and has no single core,
  // package or identity. Any other worker is described by its first place, so its places must not
  // be empty.
  if (worker.together) {
    std::vector<std::int32_t> cpus;
    for (const CpuPlace& place : worker.places) cpus.push_back(place.cpu);
    json.values("cpus", cpus);
  } else {
    const CpuPlace& place = worker.places.front();
    json.value("cpu", place.cpu);
    json.optional_value("core", known(place.core));
    json.optional_value("package", known(place.package));
    // A worker without an identity is written from a default one, so each CPU's record has the
    // same keys.
    write_identity(json, worker.identity.value_or(CpuIdentity{}));
  }
  json.value("solves", worker.solves);
  json.value("mismatches", worker.mismatches);
  json.value("passed", worker.passed());
  write_failure(json, worker.failure);
  json.optional_value("median_mflops", worker.median_mflops);
  // These figures set one CPU against the median CPU, which has no meaning for the worker that
  // uses all of them.
  if (!worker.together) {
    json.value("relative_rate", worker.relative_rate);
    json.value("relative_work_rate", worker.relative_work_rate);
    json.value("slow", worker.slow);
    // Lists the reasons behind "slow": none, one or both, with "rate" ahead of "work per second"
    // when both apply.
    std::vector<std::string_view> slow_by;
    if (worker.slow_by_rate) slow_by.push_back("rate");
    if (worker.slow_by_work) slow_by.push_back("work per second");
    json.values("slow_by", slow_by);
  }
  json.open_array("rates");
  for (const PointRate& rate : worker.rates) {
    json.open_object();
    write_point(json, rate.point);
    json.value("solves", rate.solves);
    json.optional_value("median_mflops", rate.median_mflops);
    json.close_object();
  }
  json.close_array();
  json.open_array("mismatch_details");
  for (const MismatchRecord& record : worker.mismatch_details) write_mismatch(json, record);
  json.close_array();
  // The total counts each mismatch while the details may hold fewer: 10 mismatches with 4 records
  // give 6 left out.
  json.value("mismatch_details_left_out",
             worker.mismatches - static_cast<std::int64_t>(worker.mismatch_details.size()));
}

// The two availability flags let a reader tell an empty "changes" that means nothing moved from
// one that means nothing could be read.
void write_error_counters(PrettyJson& json, const ErrorCounterReport& report) {
  json.open_object("error_counters");
  json.value("memory_available", report.memory_available);
  json.value("machine_checks_available", report.machine_checks_available);
  json.open_array("changes");
  for (const ErrorCounterChange& change : report.changes) {
    json.open_object();
    json.value("name", change.name);
    json.value("before", change.before);
    json.value("after", change.after);
    json.close_object();
  }
  json.close_array();
  json.close_object();
}

// "incomplete" when a worker was killed for want of memory and nothing told against a CPU.
const char* verdict_word(const CheckVerdict& verdict) {
  // The order of the tests sets the precedence. A fault found before an interruption still gives
  // "fail", and an interrupted run gives "interrupted" even when "passed" is set.
  if (verdict.faulty) return "fail";
  if (verdict.interrupted) return "interrupted";
  return verdict.passed ? "pass" : "incomplete";
}

// The verdict and its totals come first, so the records are kept until the end.
class CheckJsonReporter final : public CheckReporter {
 public:
  // Only a reference is kept, so the stream must outlive the reporter.
  explicit CheckJsonReporter(std::ostream& out) : out_(out) {}

  void end() override {
    PrettyJson json(out_);
    json.open_object();
    json.value("mode", verdict_.mode == CheckOptions::Mode::stress ? "stress" : "check");
    json.value("verdict", verdict_word(verdict_));
    json.value("verdict_line", verdict_.line);
    json.value("solves", verdict_.solves);
    json.value("mismatches", verdict_.mismatches);
    json.value("elapsed_seconds", verdict_.elapsed);
    json.open_array("cpus");
    // Set aside during the loop and written after the "cpus" array closes, because it is a sibling
    // key. The pointer stays valid since workers_ does not change here.
    const WorkerReport* together = nullptr;
    for (const WorkerReport& worker : workers_) {
      if (worker.together) {
        together = &worker;
        continue;
      }
      json.open_object();
      write_worker(json, worker);
      json.close_object();
    }
    json.close_array();
    if (together != nullptr) {
      json.open_object("together");
      write_worker(json, *together);
      json.close_object();
    } else {
      json.value("together", nullptr);
    }
    json.values("orders", verdict_.orders);
    json.values("known_answer_orders", verdict_.known_answer_orders);
    json.values("kernels", verdict_.kernels);
    json.values("solvers", verdict_.solvers);
    // Follows whether stress settings are present, not the mode, and writes null without them so
    // that the key is still there.
    if (verdict_.stress) {
      json.open_object("stress");
      json.value("seconds", verdict_.stress->seconds);
      json.value("load", load_name(verdict_.stress->load));
      json.value("keep_going", verdict_.stress->keep_going);
      json.close_object();
    } else {
      json.value("stress", nullptr);
    }
    json.value("interrupted", verdict_.interrupted);
    write_error_counters(json, verdict_.error_counters);
    write_context(json, context_);
    // Ends the object opened at the top of this method, in place of a last close_object().
    json.close_document();
  }

 private:
  std::ostream& out_;
};

}  // namespace

std::unique_ptr<RunnerReporter> make_check_json_reporter(std::ostream& out) {
  return std::make_unique<CheckJsonReporter>(out);
}

}  // namespace velnor::cli
