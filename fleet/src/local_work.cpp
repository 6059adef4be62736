// SPDX-License-Identifier: Apache-2.0
#include "local_work.h"

#include <sched.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <new>
#include <sstream>
#include <string_view>

#include "thinned_report.h"
#include "velnor/runner/held_text.h"
#include "velnor/runner/machine.h"
#include "velnor/runner/runner.h"

namespace velnor::fleet {
namespace {

HostRecord where_this_runs(std::int32_t rank) {
  HostRecord record;
  record.rank = rank;
  record.host_name = this_host_name();
  record.cpus = cli::usable_processor_count();
  record.cpu_list = allowed_cpu_list();
  record.processor = cli::processor_model();
  return record;
}

// velnor-bench writes warnings as "velnor-bench: warning: ..." and its error last.
void read_diagnostics(const std::string& text, HostRecord& record) {
  std::istringstream lines(text);
  std::string line;
  std::string last;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (line.find(": warning: ") != std::string::npos) {
      record.warnings.push_back(line);
    } else {
      last = line;
    }
  }
  // The status must be final by now: one reset to 0 leaves error empty, while warnings are kept
  // either way.
  if (record.status != 0) {
    record.error =
        last.empty() ? "velnor-bench ended with status " + std::to_string(record.status) : last;
  }
}

// Returns velnor-bench's report read back, its runs thinned; throws Json::parse_error when it is
// none.
Json parsed_report(cli::HeldText& report) {
  if (std::FILE* file = report.file_to_read()) return parse_thinned_report(file);
  return parse_thinned_report(report.text());
}

}  // namespace

// Runs one rank's benchmark and turns its exit status, captured output and diagnostics into a
// HostRecord. run_local_work first notes where the rank runs, then calls the work with two string
// streams, settles the status from the report, and only then reads the diagnostics, whose meaning
// depends on that status. refused_record fills the same kind of record without running anything.
std::string this_host_name() {
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return "unknown";
  return name.data();
}

std::string allowed_cpu_list() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
  std::string list;
  const auto allowed = [&set](std::size_t cpu) { return CPU_ISSET(cpu, &set) != 0; };
  // Each pass skips one barred processor or writes one whole run. With 0 to 3 and 8 allowed, last
  // grows from 0 to 3 and gives "0-3", the scan resumes at 4, and 8 stands alone as ",8".
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE;) {
    if (!allowed(cpu)) {
      ++cpu;
      continue;
    }
    std::size_t last = cpu;
    while (last + 1 < CPU_SETSIZE && allowed(last + 1)) ++last;
    if (!list.empty()) list += ',';
    list += std::to_string(cpu);
    if (last > cpu) list += '-' + std::to_string(last);
    cpu = last + 1;
  }
  return list;
}

int run_bench_in_process(const std::vector<std::string>& command_line, std::ostream& out,
                         std::ostream& err) {
  // These pointers borrow command_line's strings, which outlive the call.
  std::vector<const char*> argv;
  for (const std::string& argument : command_line) argv.push_back(argument.c_str());
  return cli::run_cli(static_cast<int>(argv.size()), argv.data(), out, err);
}

HostRecord run_local_work(std::int32_t rank, const std::vector<std::string>& command_line,
                          const Work& work) {
  HostRecord record = where_this_runs(rank);
  // Read back from a temporary file, so that a report of a million runs takes no memory.
  cli::HeldText report;
  std::ostream& out = report.stream();
  std::ostringstream err;
  try {
    record.status = work(command_line, out, err);
  } catch (const std::bad_alloc&) {
    record.status = cli::kExitRunFailed;
    err << "velnor-bench: bad allocation\n";
  }
  // A run whose figures differ from the known answer, and a check or stress that found such a
  // result, end with status 1 and still write their report: that is a verdict on the machine's
  // bits, which the fleet judges, not a failure of the work.
  if (record.status == cli::kExitRunFailed) {
    try {
      Json parsed = parsed_report(report);
      if (parsed.is_object() && parsed.contains("context")) {
        record.status = 0;
        record.report = std::move(parsed);
      }
    } catch (const Json::parse_error&) {
    }
  }
  read_diagnostics(err.str(), record);
  if (record.status != 0 || !record.report.is_null()) return record;
  try {
    record.report = parsed_report(report);
  } catch (const Json::parse_error& error) {
    record.status = cli::kExitRunFailed;
    record.error =
        std::string("velnor-fleet: velnor-bench's report cannot be read: ") + error.what();
  }
  return record;
}

HostRecord refused_record(std::int32_t rank, const std::string& message) {
  HostRecord record = where_this_runs(rank);
  record.status = cli::kExitUsage;
  record.error = message;
  return record;
}

}  // namespace velnor::fleet
