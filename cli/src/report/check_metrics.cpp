// SPDX-License-Identifier: Apache-2.0
#include "velnor/runner/check_metrics.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <functional>
#include <utility>

#include "report/number_text.h"

namespace velnor::cli {
namespace {

using Labels = std::vector<std::pair<std::string, std::string>>;

// A label's value as the format quotes it: backslash, double quote and newline escaped.
std::string quoted(std::string_view value) {
  // Works character by character, so a backslash added here is not escaped again: a"b comes out as
  // "a\"b" with its outer quotes.
  std::string text = "\"";
  for (const char c : value) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '"') {
      text += "\\\"";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  return text + '"';
}

// A sample's value, whatever the locale: the shortest text that reads back to the same double.
std::string sample_value(double value) {
  // Handled before to_chars, which would spell these values "nan" and "inf" where the metrics
  // format expects NaN, +Inf and -Inf.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // the buffer cannot run out. to_chars adds no terminator, hence the string built from two
  // pointers.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// An absent number becomes an empty string, which write_check_metrics() drops when it prints the
// labels.
std::string optional_text(const std::optional<std::int32_t>& value) {
  return value ? std::to_string(*value) : std::string();
}

// The labels of a run's series: its host, where a fleet names one, and its mode.
Labels run_labels(const CheckMetrics& run) {
  Labels labels;
  if (run.host) labels.emplace_back("host", *run.host);
  labels.emplace_back("mode", run.mode);
  return labels;
}

// The labels of a CPU's series. A place the system does not give is an empty value, which the
// format reads as no label.
Labels cpu_labels(const CheckMetrics& run, const CpuMetrics& cpu) {
  // Starting from the run's labels keeps the same CPU number apart in runs whose host or mode
  // differ.
  Labels labels = run_labels(run);
  labels.emplace_back("cpu", std::to_string(cpu.cpu));
  labels.emplace_back("core", optional_text(cpu.core));
  labels.emplace_back("package", optional_text(cpu.package));
  labels.emplace_back("numa_node", optional_text(cpu.numa_node));
  return labels;
}

// One output line without its metric name. The value may be NaN or infinite, which sample_value()
// spells out.
struct Series {
  Labels labels;
  double value;
};

// One metric: its header texts and the function that turns a run into series. That function may
// add none, one or several. The three pointers are not owned, so they must outlive the table;
// families() passes string literals.
struct Family {
  const char* name;
  const char* type;
  const char* help;
  // Adds the run's series of this metric.
  std::function<void(const CheckMetrics&, std::vector<Series>&)> series;
};

double flag(bool value) { return value ? 1.0 : 0.0; }

// A metric of one series per run that gave a report.
Family per_run(const char* name, const char* type, const char* help,
               std::function<double(const CheckMetrics&)> value) {
  // The callback is captured by copy because the returned lambda outlives this call's parameters.
  return {name, type, help, [value](const CheckMetrics& run, std::vector<Series>& out) {
            // A run without a report adds nothing, so its figures are missing from the output and
            // not shown as zeros.
            if (run.reported) out.push_back({run_labels(run), value(run)});
          }};
}

// A metric of one series per CPU of each run.
Family per_cpu(const char* name, const char* type, const char* help,
               std::function<double(const CpuMetrics&)> value) {
  return {name, type, help, [value](const CheckMetrics& run, std::vector<Series>& out) {
            if (!run.reported) return;
            for (const CpuMetrics& cpu : run.cpus)
              out.push_back({cpu_labels(run, cpu), value(cpu)});
          }};
}

// An information metric: value 1, what it tells in its labels, a series per name listed.
Family per_name(const char* name, const char* help, const char* label,
                std::vector<std::string> CheckMetrics::*names) {
  // The pointer to member picks the list to read, so one builder serves both the kernel sets and
  // the solvers. A run that lists two solvers gives two series that differ only in that label.
  return {name, "gauge", help, [label, names](const CheckMetrics& run, std::vector<Series>& out) {
            if (!run.reported) return;
            for (const std::string& value : run.*names) {
              Labels labels = run_labels(run);
              labels.emplace_back(label, value);
              out.push_back({std::move(labels), 1.0});
            }
          }};
}

// The table that write_check_metrics() walks, in output order. Entries go through the per_ helpers
// where one value per run, CPU or listed name is enough. The others are spelled out because they
// add further labels, may lack a value, or treat an unreported run differently.
std::vector<Family> families() {
  return {
      {"velnor_build_info", "gauge",
       "The velnor build that ran the check, and the kernel set it runs on this processor.",
       [](const CheckMetrics& run, std::vector<Series>& out) {
         if (!run.reported) return;
         Labels labels = run_labels(run);
         labels.emplace_back("version", run.version);
         labels.emplace_back("kernel_set", run.kernel_set);
         out.push_back({std::move(labels), 1.0});
       }},
      {"velnor_check_passed", "gauge",
       "Whether every result had the expected bits and every worker finished (1) or not (0).",
       [](const CheckMetrics& run, std::vector<Series>& out) {
         // The one metric that is also written for a run without a report, as 0, so such a run
         // shows up as not passed and does not vanish from the output.
         out.push_back({run_labels(run), flag(run.reported && run.passed)});
       }},
      per_run("velnor_check_interrupted", "gauge",
              "Whether the run was interrupted before its end (1) or not (0).",
              [](const CheckMetrics& run) { return flag(run.interrupted); }),
      {"velnor_check_start_time_seconds", "gauge",
       "When the run began, in seconds since the Unix epoch.",
       [](const CheckMetrics& run, std::vector<Series>& out) {
         // A reported run with no known start gives no series, since a 0 would read as the epoch
         // itself.
         if (run.reported && run.start_time) out.push_back({run_labels(run), *run.start_time});
       }},
      per_run("velnor_check_duration_seconds", "gauge",
              "Seconds of solving, from the workers' start to their end.",
              [](const CheckMetrics& run) { return run.duration_seconds; }),
      per_run("velnor_check_solves_total", "counter",
              "Results compared with their known answers in the run, by every worker.",
              [](const CheckMetrics& run) { return static_cast<double>(run.solves); }),
      per_run("velnor_check_mismatches_total", "counter",
              "Results of the run whose bits differ from their known answers.",
              [](const CheckMetrics& run) { return static_cast<double>(run.mismatches); }),
      per_name("velnor_check_kernel_set_info", "A kernel set the run compared.", "kernel_set",
               &CheckMetrics::kernel_sets),
      per_name("velnor_check_solver_info", "A solver the run compared.", "solver",
               &CheckMetrics::solvers),
      per_cpu("velnor_cpu_passed", "gauge",
              "Whether every result of the CPU had the expected bits and its worker finished (1) "
              "or not (0).",
              [](const CpuMetrics& cpu) { return flag(cpu.passed); }),
      per_cpu("velnor_cpu_solves_total", "counter",
              "Results of the CPU compared with their known answers in the run.",
              [](const CpuMetrics& cpu) { return static_cast<double>(cpu.solves); }),
      per_cpu("velnor_cpu_mismatches_total", "counter",
              "Results of the CPU in the run whose bits differ from their known answers.",
              [](const CpuMetrics& cpu) { return static_cast<double>(cpu.mismatches); }),
      per_cpu("velnor_cpu_rate_ratio", "gauge",
              "The CPU's median rate against the median CPU's, point by point (1: the median).",
              [](const CpuMetrics& cpu) { return cpu.relative_rate; }),
      per_cpu("velnor_cpu_work_rate_ratio", "gauge",
              "The CPU's work per second of wall time against the median CPU's (1: the median).",
              [](const CpuMetrics& cpu) { return cpu.relative_work_rate; }),
      per_cpu("velnor_cpu_slow", "gauge",
              "Whether the CPU ran well below the median CPU's rate or work per second of wall "
              "time (1) or not (0).",
              [](const CpuMetrics& cpu) { return flag(cpu.slow); }),
      {"velnor_cpu_info", "gauge",
       "The CPU's family, model, stepping and microcode revision, where the system tells them.",
       [](const CheckMetrics& run, std::vector<Series>& out) {
         // The facts are in the labels and the value is a constant 1, so unknown fields simply
         // drop out of the line while the CPU's series remains.
         if (!run.reported) return;
         for (const CpuMetrics& cpu : run.cpus) {
           Labels labels = cpu_labels(run, cpu);
           labels.emplace_back("family", optional_text(cpu.family));
           labels.emplace_back("model", optional_text(cpu.model));
           labels.emplace_back("stepping", optional_text(cpu.stepping));
           labels.emplace_back("microcode", cpu.microcode ? hex_text(*cpu.microcode) : "");
           out.push_back({std::move(labels), 1.0});
         }
       }},
  };
}

// Reads the digits of a fixed-width field; nothing unless all are digits.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  // Checked before any pointer is formed, so callers may ask for a field past the end of a short
  // text and get nothing back.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, value);
  // from_chars stops at the first character it cannot use and still reports success, so the end is
  // compared too: "1:" stops after the 1 and is refused.
  if (error != std::errc{} || end != text.data() + at + count) return std::nullopt;
  return value;
}

}  // namespace

// Goes metric by metric and then run by run, because the format wants all samples of a metric
// together under one HELP and TYPE header. Writing run by run would repeat the headers and scatter
// the samples.
void write_check_metrics(std::ostream& out, std::span<const CheckMetrics> runs) {
  for (const Family& family : families()) {
    std::vector<Series> series;
    for (const CheckMetrics& run : runs) family.series(run, series);
    // With no samples the header is left out as well.
    if (series.empty()) continue;
    out << "# HELP " << family.name << ' ' << family.help << '\n';
    out << "# TYPE " << family.name << ' ' << family.type << '\n';
    for (const Series& one : series) {
      out << family.name << '{';
      // Tracks whether a label has been printed, not its position, because empty ones are skipped:
      // with the core unknown, cpu and package still come out as cpu="3",package="0" with one
      // comma.
      bool first = true;
      for (const auto& [name, value] : one.labels) {
        if (value.empty()) continue;
        out << (first ? "" : ",") << name << '=' << quoted(value);
        first = false;
      }
      out << "} " << sample_value(one.value) << '\n';
    }
  }
}

// Reads fixed positions, so fractions of a second or a missing zone give nothing. For
// 1970-01-01T02:00:00+01:00 the clock fields make 7200, the zone 3600, and the result is 3600.
std::optional<double> unix_seconds(std::string_view date) {
  // YYYY-MM-DDTHH:MM:SS, then Z or +HH:MM / -HH:MM
  const auto year = digits(date, 0, 4);
  const auto month = digits(date, 5, 2);
  const auto day = digits(date, 8, 2);
  const auto hour = digits(date, 11, 2);
  const auto minute = digits(date, 14, 2);
  const auto second = digits(date, 17, 2);
  // The time takes 19 characters and the zone at least one more. The size is tested first so that
  // the separators are only indexed in a text long enough to hold them.
  if (date.size() < 20 || !year || !month || !day || !hour || !minute || !second ||
      date[4] != '-' || date[7] != '-' || date[10] != 'T' || date[13] != ':' || date[16] != ':') {
    return std::nullopt;
  }
  int offset = 0;
  const std::string_view zone = date.substr(19);
  if (zone != "Z") {
    const auto hours = digits(zone, 1, 2);
    const auto minutes = digits(zone, 4, 2);
    // Here too the size comes first, since it guards the reads of zone[0] and zone[3].
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !hours ||
        !minutes) {
      return std::nullopt;
    }
    // Seconds the written clock is ahead of UTC, which is why they are subtracted at the end:
    // +05:30 gives 19800 and -05:30 gives -19800.
    offset = (zone[0] == '-' ? -1 : 1) * (*hours * 3600 + *minutes * 60);
  }
  std::tm parts{};
  // std::tm counts years from 1900 and months from 0, while the day of the month starts at 1 as
  // written.
  parts.tm_year = *year - 1900;
  parts.tm_mon = *month - 1;
  parts.tm_mday = *day;
  parts.tm_hour = *hour;
  parts.tm_min = *minute;
  parts.tm_sec = *second;
  // timegm takes the fields as UTC, where mktime would apply the machine's own zone and shift the
  // result.
  const std::time_t utc = timegm(&parts);
  if (utc == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<double>(utc - offset);
}

}  // namespace velnor::cli
