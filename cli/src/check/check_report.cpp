// SPDX-License-Identifier: Apache-2.0
#include "check/check_report.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "options/options.h"
#include "runs/summary.h"
#include "velnor/figure_text.h"

namespace velnor::cli {
namespace {

// The rates of every point are run together into one list, so a median taken over it counts each
// solve once, and a point with many solves weighs more than a point with few.
std::vector<double> all_rates(const WorkerTally& tally) {
  std::vector<double> rates;
  for (const std::vector<double>& point : tally.rates) {
    rates.insert(rates.end(), point.begin(), point.end());
  }
  return rates;
}

// The empty list is turned away before spread_of sees it. A worker that finished no solve
// therefore has no median, which the table shows as "-" and the JSON as null.
std::optional<double> median_of(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  return spread_of(values).median;
}

// The identity read for a CPU, or null when none was.
const CpuIdentity* identity_of(const CheckResults& results, std::int32_t cpu) {
  // The pointer returned reaches into results.identities, so it holds only while results is alive
  // and that vector is left unchanged.
  for (const CpuIdentity& identity : results.identities) {
    if (identity.cpu == cpu) return &identity;
  }
  return nullptr;
}

// "0x1000065", as the kernel writes a microcode revision or a PPIN.
std::string hex_text(std::uint64_t value) {
  // The longest text is "0x", 16 digits and the terminator, 19 characters in all, so 24 are
  // enough. The digits are not padded, unlike those of hex_bits.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// "0-7, 9, 12-13": CPU numbers in increasing order, as ranges.
std::string cpu_ranges(const std::vector<std::int32_t>& cpus) {
  std::string text;
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    // last moves on while the next number is exactly one higher. For 0, 1, 2, 5 the first pass
    // stops at index 2 and writes "0-2", and i then resumes at index 3 to write "5". A list out of
    // order would only break into more ranges.
    std::size_t last = i;
    while (last + 1 < cpus.size() && cpus[last + 1] == cpus[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    text += std::to_string(cpus[i]);
    if (last > i) {
      text += '-';
      text += std::to_string(cpus[last]);
    }
    i = last;
  }
  return text;
}

// "on CPU 2", "on CPUs 0-7, 9".
std::string on_cpus(const std::vector<std::int32_t>& cpus) {
  // The callers pass lists that are not empty: a group is created together with its first CPU, and
  // the lacking CPUs are checked before they are named.
  return (cpus.size() == 1 ? "on CPU " : "on CPUs ") + cpu_ranges(cpus);
}

// One field of every CPU's identity: "family 26" when all agree, "microcode differs: 0x1 on
// CPUs 0-7, 0x2 on CPUs 8-15" when they do not, the CPUs that lack it named when others have it,
// and empty when no CPU has it.
template <typename Value, typename Field, typename Show>
std::string agreed_or_per_cpu(const std::vector<CpuIdentity>& identities, const char* name,
                              Field field, Show show) {
  // Groups stay in the order in which their values first appear among the identities, so the text
  // follows the CPUs' order rather than the size of the values. Value needs nothing but equality.
  std::vector<std::pair<Value, std::vector<std::int32_t>>> groups;
  std::vector<std::int32_t> lacking;
  for (const CpuIdentity& identity : identities) {
    const std::optional<Value> value = field(identity);
    if (!value) {
      lacking.push_back(identity.cpu);
      continue;
    }
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&value](const auto& g) { return g.first == *value; });
    // The iterator is taken anew from insert, because growing the vector may move its elements and
    // leave the old one dangling.
    if (group == groups.end()) group = groups.insert(groups.end(), {*value, {}});
    group->second.push_back(identity.cpu);
  }
  // Empty text leaves the wording to the caller, which has one phrase for the PPIN and another for
  // the remaining fields.
  if (groups.empty()) return {};
  std::string text = name;
  // The short form is kept for the case where every CPU has the field and all agree. One CPU
  // without it is enough to have the others named.
  if (groups.size() == 1 && lacking.empty()) return text + " " + show(groups.front().first);
  // A single value that some CPUs lack is not a difference, so the word is left out: "microcode
  // 0x1 on CPUs 0-3, not exposed on CPU 4".
  if (groups.size() > 1) text += " differs:";
  for (std::size_t g = 0; g < groups.size(); ++g) {
    text += g == 0 ? " " : ", ";
    text += show(groups[g].first);
    text += ' ';
    text += on_cpus(groups[g].second);
  }
  if (!lacking.empty()) {
    text += ", not exposed ";
    text += on_cpus(lacking);
  }
  return text;
}

// "processors: family 26, model 2, stepping 1, microcode 0x1000065; PPIN not exposed here".
std::string identity_line(const std::vector<CpuIdentity>& identities) {
  const auto number = [](std::int32_t value) { return std::to_string(value); };
  std::vector<std::string> parts;
  for (std::string part :
       {agreed_or_per_cpu<std::int32_t>(
            identities, "family", [](const CpuIdentity& i) { return i.family; }, number),
        agreed_or_per_cpu<std::int32_t>(
            identities, "model", [](const CpuIdentity& i) { return i.model; }, number),
        agreed_or_per_cpu<std::int32_t>(
            identities, "stepping", [](const CpuIdentity& i) { return i.stepping; }, number),
        agreed_or_per_cpu<std::uint64_t>(
            identities, "microcode", [](const CpuIdentity& i) { return i.microcode; }, hex_text)}) {
    // A field that no CPU exposes is dropped here without a word as long as another one is known.
    // Only when all four are missing does the line say so. The move is possible because part is a
    // copy of the list's element, not a reference to it.
    if (!part.empty()) parts.push_back(std::move(part));
  }
  std::string text = "processors: ";
  if (parts.empty()) text += "family, model, stepping and microcode not exposed here";
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (p > 0) text += ", ";
    text += parts[p];
  }
  // The PPIN is kept apart from the other fields because its absence is always stated, even when
  // everything else is known.
  const std::string ppin = agreed_or_per_cpu<std::uint64_t>(
      identities, "PPIN", [](const CpuIdentity& i) { return i.ppin; }, hex_text);
  return text + "; " + (ppin.empty() ? "PPIN not exposed here" : ppin);
}

// "CPU 7 (core 7)", or with the package and, where the system tells it, the PPIN that names the
// part to replace.
std::string cpu_name(const CpuPlace& place, const CpuIdentity* identity = nullptr,
                     bool with_package = false) {
  std::string text = "CPU " + std::to_string(place.cpu);
  std::vector<std::string> where;
  // A negative core or package number stands for one that is not known, and it is left out of the
  // name.
  if (place.core >= 0) where.push_back("core " + std::to_string(place.core));
  if (with_package && place.package >= 0)
    where.push_back("package " + std::to_string(place.package));
  if (with_package && identity != nullptr && identity->ppin) {
    where.push_back("PPIN " + hex_text(*identity->ppin));
  }
  for (std::size_t i = 0; i < where.size(); ++i) {
    text += i == 0 ? " (" : ", ";
    text += where[i];
  }
  // The loop opens the parenthesis with its first item, so it is closed only if there was one.
  return where.empty() ? text : text + ")";
}

// A tally of the run on all CPUs has one place for each of them, while any other tally has its CPU
// at the front. places must therefore not be empty when together is false.
std::string worker_name(const WorkerTally& tally, bool together,
                        const CpuIdentity* identity = nullptr, bool with_package = false) {
  if (together) return "all " + std::to_string(tally.places.size()) + " CPUs together";
  return cpu_name(tally.places.front(), identity, with_package);
}

// Threads are named only above one, so the points of a single CPU's worker stay short.
std::string point_name(const PointKey& point) {
  std::string text = std::string(point.kernels->name) + " " + solver_name(point.solver) +
                     " order " + std::to_string(point.order);
  if (point.threads > 1) text += " on " + std::to_string(point.threads) + " threads";
  return text;
}

// bits is a mask of the positions that differ. A lone one is given its position, counted from 0 at
// the least significant end: 0x10 gives "1 bit: bit 4", while 0x5 gives "2 bits".
std::string differing_bits_text(std::uint64_t bits) {
  const int count = std::popcount(bits);
  if (count == 1) return "1 bit: bit " + std::to_string(std::countr_zero(bits));
  return std::to_string(count) + " bits";
}

std::string mismatch_line(const WorkerTally& tally, bool together, const CpuIdentity* identity,
                          const PointKey& point, const MismatchRecord& record) {
  const WorkerMismatch& m = record.mismatch;
  // The exclusive or leaves a one exactly where the two values disagree: bits ending in 1100
  // against 1010 leave 0110, two differing bits.
  const std::uint64_t differing = m.expected_bits ^ m.computed_bits;
  const std::string elements = m.differing_elements == 1
                                   ? "1 element differs"
                                   : grouped(m.differing_elements) + " elements differ";
  // The CPU is named with its package and PPIN here, unlike in the verdict, because this line has
  // to lead to the physical part.
  return "mismatch: " + worker_name(tally, together, identity, true) + ", " + point_name(point) +
         ", " + format_figure("%.2f", record.at) + " s in (" + record.utc_time + "): " + elements +
         "; first: " + m.part + " row " + std::to_string(m.row) + ", column " +
         std::to_string(m.column) + ": expected " + hex_bits(m.expected_bits) + ", computed " +
         hex_bits(m.computed_bits) + ", differing " + hex_bits(differing) + " (" +
         differing_bits_text(differing) + ")";
}

std::string worker_verdict(const WorkerTally& tally, bool together) {
  const std::string name = worker_name(tally, together);
  // A failure comes before the mismatches: for a worker that ended badly the line tells how it
  // ended and how far it got, and leaves out any results that differed before that.
  if (tally.failure) {
    return name + ": the worker " + failure_text(*tally.failure) + " after " +
           grouped(tally.solves) + (tally.solves == 1 ? " solve" : " solves");
  }
  // Singular or plural follows the solves, not the mismatches: "1 of 1 result differs", but "1 of
  // 1,204 results differ".
  return name + ": " + grouped(tally.mismatches) + " of " + grouped(tally.solves) +
         (tally.solves == 1 ? " result differs" : " results differ");
}

// Text wider than its column is kept whole and pushes the rest of the row to the right, since a
// shifted row is still readable and a cut number would mislead.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string table_row(const std::string& cpu, const std::string& core, const std::string& package,
                      const std::string& node, const WorkerTally& tally,
                      const std::string& relative, const std::string& note) {
  const std::optional<double> median = median_of(all_rates(tally));
  // The widths 5, 6, 9, 6, 12, 12, 16 and 10 are those of the headings in write_check_text, each
  // with the spaces before it. Change them together or the columns no longer line up.
  std::string row = padded(cpu, 5) + padded(core, 6) + padded(package, 9) + padded(node, 6) +
                    padded(grouped(tally.solves), 12) + padded(grouped(tally.mismatches), 12) +
                    padded(median ? format_figure("%.2f", *median) : "-", 16) +
                    padded(relative, 10);
  if (!note.empty()) row += "  " + note;
  return row;
}

std::string number_or_dash(std::int32_t value) { return value < 0 ? "-" : std::to_string(value); }

// No failure becomes a JSON null, so the key is present for every worker. Otherwise the fields
// depend on the kind, and a reader should look at "kind" before the others.
nlohmann::ordered_json failure_json(const std::optional<WorkerFailure>& failure) {
  if (!failure) return nullptr;
  nlohmann::ordered_json json;
  switch (failure->kind) {
    case WorkerFailure::Kind::signal:
      json["kind"] = "signal";
      json["signal"] = failure->signal;
      json["signal_name"] = signal_name(failure->signal);
      break;
    case WorkerFailure::Kind::hung:
      json["kind"] = "hung";
      break;
    case WorkerFailure::Kind::exited:
      json["kind"] = "exited";
      json["exit_status"] = failure->exit_status;
      break;
    case WorkerFailure::Kind::error:
      json["kind"] = "error";
      json["message"] = failure->message;
      break;
  }
  // The sentence is added for every kind, so a reader that does not know a kind can still show
  // what happened.
  json["text"] = failure_text(*failure);
  return json;
}

// The callers add their own fields to this object. An ordered_json keeps the order of insertion,
// so the point's name comes before its figures.
nlohmann::ordered_json point_json(const PointKey& point) {
  nlohmann::ordered_json json;
  json["kernels"] = point.kernels->name;
  json["solver"] = solver_name(point.solver);
  json["order"] = point.order;
  json["threads"] = point.threads;
  return json;
}

template <typename Value>
nlohmann::ordered_json or_null(const std::optional<Value>& value) {
  // Both branches are wrapped because the conditional operator needs a type common to the two,
  // which a plain value and nullptr may not have.
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// A CPU's identity beside its place: null fields where the system does not say, the microcode
// and the PPIN as the kernel writes them, in hexadecimal (a PPIN needs all 64 bits, which a
// JSON number read as a double would round).
void add_identity(nlohmann::ordered_json& json, const CpuIdentity* identity) {
  // An identity with nothing filled in stands in for a missing one, so the same keys are written,
  // as nulls, and every CPU's object has the same shape.
  const CpuIdentity unknown;
  const CpuIdentity& id = identity != nullptr ? *identity : unknown;
  json["numa_node"] = or_null(id.numa_node);
  json["thread"] = or_null(id.thread);
  json["family"] = or_null(id.family);
  json["model"] = or_null(id.model);
  json["stepping"] = or_null(id.stepping);
  json["microcode"] = id.microcode ? nlohmann::ordered_json(hex_text(*id.microcode)) : nullptr;
  json["ppin"] = id.ppin ? nlohmann::ordered_json(hex_text(*id.ppin)) : nullptr;
}

// points must be the list this tally was made with, since both its rates and its mismatch records
// refer to points by index: results.points for a single CPU, results.together_points for the run
// on all of them.
nlohmann::ordered_json tally_json(const WorkerTally& tally, const std::vector<PointKey>& points,
                                  bool together, const CpuIdentity* identity = nullptr) {
  nlohmann::ordered_json json;
  if (together) {
    nlohmann::ordered_json cpus = nlohmann::ordered_json::array();
    for (const CpuPlace& place : tally.places) cpus.push_back(place.cpu);
    json["cpus"] = cpus;
  } else {
    const CpuPlace& place = tally.places.front();
    json["cpu"] = place.cpu;
    json["core"] =
        place.core < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(place.core);
    json["package"] =
        place.package < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(place.package);
    add_identity(json, identity);
  }
  json["solves"] = tally.solves;
  json["mismatches"] = tally.mismatches;
  json["passed"] = tally.passed();
  json["failure"] = failure_json(tally.failure);
  const std::optional<double> median = median_of(all_rates(tally));
  json["median_mflops"] = median ? nlohmann::ordered_json(*median) : nullptr;
  // The relative rate compares CPUs with one another, so it has no meaning for the run that uses
  // them all, and both keys are left out there.
  if (!together) {
    json["relative_rate"] = tally.relative_rate;
    json["slow"] = tally.slow;
  }
  nlohmann::ordered_json rates = nlohmann::ordered_json::array();
  // The loop stops at the shorter of the two lists, so a tally with rates for only the first
  // points is reported for those and the remaining points are left out.
  for (std::size_t i = 0; i < points.size() && i < tally.rates.size(); ++i) {
    nlohmann::ordered_json rate = point_json(points[i]);
    rate["solves"] = tally.rates[i].size();
    const std::optional<double> point_median = median_of(tally.rates[i]);
    rate["median_mflops"] = point_median ? nlohmann::ordered_json(*point_median) : nullptr;
    rates.push_back(rate);
  }
  json["rates"] = rates;
  nlohmann::ordered_json details = nlohmann::ordered_json::array();
  for (const MismatchRecord& record : tally.mismatch_details) {
    // The index is not checked here, so each record must name a point that is in the list.
    nlohmann::ordered_json detail = point_json(points[static_cast<std::size_t>(record.point)]);
    detail["at_seconds"] = record.at;
    detail["time"] = record.utc_time;
    const WorkerMismatch& m = record.mismatch;
    detail["differing_elements"] = m.differing_elements;
    nlohmann::ordered_json first;
    first["part"] = m.part;
    first["row"] = m.row;
    first["column"] = m.column;
    // The bits are written as hexadecimal text because the comparison is exact, and a 64-bit
    // number could be rounded by a reader that holds JSON numbers as doubles.
    first["expected"] = hex_bits(m.expected_bits);
    first["computed"] = hex_bits(m.computed_bits);
    first["differing_bits"] = hex_bits(m.expected_bits ^ m.computed_bits);
    first["differing_bit_count"] = std::popcount(m.expected_bits ^ m.computed_bits);
    detail["first_difference"] = first;
    details.push_back(detail);
  }
  json["mismatch_details"] = details;
  return json;
}

// The run on all CPUs adds its solves to those of the separate workers, so the total can be more
// than the sum of the table's CPU rows.
std::int64_t total_solves(const CheckResults& results) {
  std::int64_t solves = results.together ? results.together->solves : 0;
  for (const WorkerTally& tally : results.cpus) solves += tally.solves;
  return solves;
}

std::int64_t total_mismatches(const CheckResults& results) {
  std::int64_t mismatches = results.together ? results.together->mismatches : 0;
  for (const WorkerTally& tally : results.cpus) mismatches += tally.mismatches;
  return mismatches;
}

// The context as the runner's other reports give it, the sets compared in "kernels".
nlohmann::ordered_json context_json(const RunContext& context) {
  nlohmann::ordered_json json;
  json["processor"] = context.processor;
  json["compiler"] = context.compiler;
  json["compiler_version"] = context.compiler_version;
  json["engine_flags"] = context.engine_flags;
  json["build_type"] = context.build_type;
  json["kernels"] = context.kernels;
  json["kernels_requested"] = context.kernels_requested
                                  ? nlohmann::ordered_json(*context.kernels_requested)
                                  : nlohmann::ordered_json(nullptr);
  const SystemContext& system = context.system;
  json["date"] = system.date;
  json["host_name"] = system.host_name;
  json["num_cpus"] = system.num_cpus;
  json["num_cpus_allowed"] = system.num_cpus_allowed;
  nlohmann::ordered_json caches = nlohmann::ordered_json::array();
  for (const CacheInfo& cache : system.caches) {
    nlohmann::ordered_json item;
    item["type"] = cache.type;
    item["level"] = cache.level;
    item["size"] = cache.size;
    item["num_sharing"] = cache.num_sharing;
    caches.push_back(item);
  }
  json["caches"] = caches;
  json["frequency_governor"] = system.frequency_governor
                                   ? nlohmann::ordered_json(*system.frequency_governor)
                                   : nlohmann::ordered_json(nullptr);
  json["kernel_release"] = system.kernel_release;
  json["warmup"] = context.warmup;
  return json;
}

// "memory (EDAC) and machine checks", the kinds of counters read, or empty.
std::string counter_kinds(const ErrorCounterReport& report) {
  if (report.memory_available && report.machine_checks_available) {
    return "memory (EDAC) and machine-check";
  }
  if (report.memory_available) return "memory (EDAC)";
  if (report.machine_checks_available) return "machine-check";
  return {};
}

std::string error_counter_line(const ErrorCounterReport& report) {
  const std::string kinds = counter_kinds(report);
  // This comes before the look at the changes, because a machine whose counters cannot be read has
  // no changes either and must not be reported as unchanged.
  if (kinds.empty()) return "error counters: not available here";
  std::string text = "error counters: " + kinds;
  if (report.changes.empty()) return text + " counts unchanged";
  text += " counts changed:";
  for (std::size_t i = 0; i < report.changes.size(); ++i) {
    const ErrorCounterChange& change = report.changes[i];
    text += (i == 0 ? " " : ", ") + change.name + " " + std::to_string(change.before) + " to " +
            std::to_string(change.after);
  }
  return text;
}

// The two flags let a reader tell an empty list of changes that was really observed from one that
// is empty because nothing could be read.
nlohmann::ordered_json error_counters_json(const ErrorCounterReport& report) {
  nlohmann::ordered_json json;
  json["memory_available"] = report.memory_available;
  json["machine_checks_available"] = report.machine_checks_available;
  nlohmann::ordered_json changes = nlohmann::ordered_json::array();
  for (const ErrorCounterChange& change : report.changes) {
    nlohmann::ordered_json item;
    item["name"] = change.name;
    item["before"] = change.before;
    item["after"] = change.after;
    changes.push_back(item);
  }
  json["changes"] = changes;
  return json;
}

const char* verdict_word(const CheckResults& results) {
  // A fault outweighs an interruption: a run stopped after finding one is a "fail", and
  // "interrupted" means that nothing had gone wrong up to then.
  if (!all_passed(results)) return "fail";
  return results.interrupted ? "interrupted" : "pass";
}

}  // namespace

// The sign is taken off first so that it is not counted as a digit, and the commas go in from the
// right so that the positions still to come stay valid. For 1234567, i is 7 and gives "1234,567",
// then 4 and gives "1,234,567", and at 1 the loop ends.
std::string grouped(std::int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
  return value < 0 ? "-" + digits : digits;
}

// All 16 digits are written, leading zeros included, so that expected, computed and differing bits
// can be compared digit by digit. With "0x" and the terminator that takes 19 of the 24 characters.
std::string hex_bits(std::uint64_t bits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits));
  return text;
}

// Rates at different points are not comparable, so each CPU is first measured against the median
// CPU at the same point, and the median of those shares is its relative rate. With medians of 100,
// 100 and 80 at a point, the shares are 1.0, 1.0 and 0.8. One odd point among many thus does not
// decide a CPU's figure.
void flag_slow_cpus(std::vector<WorkerTally>& cpus, std::size_t points) {
  std::vector<std::vector<double>> shares(cpus.size());
  for (std::size_t p = 0; p < points; ++p) {
    std::vector<double> medians;
    std::vector<std::optional<double>> each;
    for (const WorkerTally& tally : cpus) {
      // each keeps a slot for every CPU, empty or not, so that index c below still means the same
      // CPU. medians takes only the figures that exist.
      each.push_back(p < tally.rates.size() ? median_of(tally.rates[p]) : std::nullopt);
      if (each.back()) medians.push_back(*each.back());
    }
    const std::optional<double> median = median_of(medians);
    // Written as a negation so that a median that is not a number is skipped as well as one of
    // zero, and the division below stays meaningful.
    if (!median || !(*median > 0.0)) continue;
    for (std::size_t c = 0; c < cpus.size(); ++c) {
      if (each[c]) shares[c].push_back(*each[c] / *median);
    }
  }
  for (std::size_t c = 0; c < cpus.size(); ++c) {
    // A CPU with no share at any point, such as one whose worker finished no solve, is put at 1.0,
    // the median CPU's own rate, as there is nothing to judge it by.
    cpus[c].relative_rate = median_of(shares[c]).value_or(1.0);
    // A lone CPU is its own median and has nothing to be slower than.
    cpus[c].slow = cpus.size() > 1 && cpus[c].relative_rate < kSlowShare;
  }
}

bool all_passed(const CheckResults& results) {
  if (results.together && !results.together->passed()) return false;
  // An interruption alone does not count against the run here, so the callers look at
  // results.interrupted themselves.
  return std::all_of(results.cpus.begin(), results.cpus.end(),
                     [](const WorkerTally& tally) { return tally.passed(); });
}

std::string verdict_line(const CheckResults& results) {
  std::string prefix;
  if (results.interrupted) {
    prefix = "interrupted after " + format_figure("%.1f", results.elapsed) + " s: ";
  }
  if (all_passed(results)) {
    const std::size_t cpus = results.cpus.size();
    // The solves include those of the run on all CPUs, while the CPU count is that of the separate
    // workers.
    const std::int64_t solves = total_solves(results);
    return prefix + grouped(static_cast<std::int64_t>(cpus)) + (cpus == 1 ? " CPU, " : " CPUs, ") +
           grouped(solves) + (solves == 1 ? " solve" : " solves") +
           (results.interrupted ? " so far" : "") + ": every result has the expected bits";
  }
  std::string text;
  // Only the workers at fault are named, joined by semicolons, with the run on all CPUs last. The
  // text cannot be empty here, as at least one of them did not pass.
  for (const WorkerTally& tally : results.cpus) {
    if (tally.passed()) continue;
    if (!text.empty()) text += "; ";
    text += worker_verdict(tally, false);
  }
  if (results.together && !results.together->passed()) {
    if (!text.empty()) text += "; ";
    text += worker_verdict(*results.together, true);
  }
  return prefix + text;
}

// The relative rates and slow marks are read as they stand in the tallies, so flag_slow_cpus must
// have run before this. The verdict is written last, below whatever number of mismatch lines there
// are.
void write_check_text(std::ostream& out, const CheckResults& results) {
  out << "  CPU  core  package  node      solves  mismatches  median Mflop/s  relative\n";
  for (const WorkerTally& tally : results.cpus) {
    const CpuPlace& place = tally.places.front();
    const CpuIdentity* identity = identity_of(results, place.cpu);
    std::string note = tally.failure ? failure_text(*tally.failure) : "";
    if (tally.slow) note += note.empty() ? "slow" : ", slow";
    // A CPU without an identity and one whose node is not known both become -1, which
    // number_or_dash prints as "-".
    const std::int32_t node = identity != nullptr ? identity->numa_node.value_or(-1) : -1;
    out << table_row(std::to_string(place.cpu), number_or_dash(place.core),
                     number_or_dash(place.package), number_or_dash(node), tally,
                     format_figure("%.2f", tally.relative_rate), note)
        << '\n';
  }
  if (results.together) {
    const WorkerTally& tally = *results.together;
    std::string note =
        "every CPU together, blocked solver on " + std::to_string(tally.places.size()) + " threads";
    if (tally.failure) note += ", " + failure_text(*tally.failure);
    out << table_row("all", "-", "-", "-", tally, "-", note) << '\n';
  }
  // The list of points is passed in because the separate workers and the run on all CPUs number
  // their points from different lists.
  const auto write_mismatches = [&out, &results](const WorkerTally& tally, bool together,
                                                 const std::vector<PointKey>& points) {
    const CpuIdentity* identity =
        together ? nullptr : identity_of(results, tally.places.front().cpu);
    for (const MismatchRecord& record : tally.mismatch_details) {
      out << mismatch_line(tally, together, identity,
                           points[static_cast<std::size_t>(record.point)], record)
          << '\n';
    }
    // A tally may hold details for fewer mismatches than it counted, and the rest are summed up in
    // one line: 1,250 counted with 10 listed gives "1,240 more". The size is made signed to match
    // the count it is compared with.
    const auto listed = static_cast<std::int64_t>(tally.mismatch_details.size());
    if (tally.mismatches > listed) {
      out << "mismatch: " << grouped(tally.mismatches - listed) << " more on "
          << worker_name(tally, together) << '\n';
    }
  };
  for (const WorkerTally& tally : results.cpus) write_mismatches(tally, false, results.points);
  if (results.together) write_mismatches(*results.together, true, results.together_points);
  for (const WorkerTally& tally : results.cpus) {
    if (!tally.slow) continue;
    out << "slow: " << cpu_name(tally.places.front()) << " runs at "
        << format_figure("%.2f", tally.relative_rate)
        << " of the median CPU's rate: throttled, or sharing its core with other work\n";
  }
  if (!results.identities.empty()) out << identity_line(results.identities) << '\n';
  out << error_counter_line(results.error_counters) << '\n';
  out << verdict_line(results) << '\n';
}

// Parts that do not apply, such as the run on all CPUs or the stress settings, are written as null
// instead of being left out, so a reader finds the same top-level keys in every report.
void write_check_json(std::ostream& out, const CheckResults& results, const RunContext& context) {
  nlohmann::ordered_json json;
  json["mode"] = results.mode == CheckOptions::Mode::stress ? "stress" : "check";
  json["verdict"] = verdict_word(results);
  json["verdict_line"] = verdict_line(results);
  json["solves"] = total_solves(results);
  json["mismatches"] = total_mismatches(results);
  json["elapsed_seconds"] = results.elapsed;
  nlohmann::ordered_json cpus = nlohmann::ordered_json::array();
  for (const WorkerTally& tally : results.cpus) {
    const CpuIdentity* identity = identity_of(results, tally.places.front().cpu);
    cpus.push_back(tally_json(tally, results.points, false, identity));
  }
  json["cpus"] = cpus;
  json["together"] = results.together ? tally_json(*results.together, results.together_points, true)
                                      : nlohmann::ordered_json(nullptr);
  json["orders"] = results.orders;
  json["known_answer_orders"] = results.known_answer_orders;
  std::vector<std::string> kernels;
  for (const PointKey& point : results.points) {
    const std::string name(point.kernels->name);
    // A set appears in one point for each solver and order it is used with, so a name is added
    // only the first time, which keeps the sets in the order they were compared.
    if (std::find(kernels.begin(), kernels.end(), name) == kernels.end()) kernels.push_back(name);
  }
  json["kernels"] = kernels;
  if (results.stress) {
    nlohmann::ordered_json stress;
    stress["seconds"] = results.stress->seconds;
    stress["load"] = load_name(results.stress->load);
    stress["keep_going"] = results.stress->keep_going;
    json["stress"] = stress;
  } else {
    json["stress"] = nullptr;
  }
  json["interrupted"] = results.interrupted;
  json["error_counters"] = error_counters_json(results.error_counters);
  json["context"] = context_json(context);
  // Invalid UTF-8 in a string is replaced instead of raising an exception, as the library does by
  // default, so one odd byte in a host name or an error message cannot cost the whole report.
  out << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

}  // namespace velnor::cli
