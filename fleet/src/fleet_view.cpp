// SPDX-License-Identifier: Apache-2.0
#include "fleet_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "velnor/runner/printable.h"
#include "velnor/runner/statistics.h"

namespace velnor::fleet {
namespace {

// Turns the hosts' records into one judged view of the fleet. A first pass reduces each successful
// record to points, one per order and solver or one for a whole check, and gathers the rates and
// answers given at each. Medians and majorities are known only once all records are read, so a
// second pass judges the points, sets each host's flags and takes over its record. The CPU list,
// summary, microcode line and status are then derived from the judged hosts. Members such as
// "runs", "context" and "cpus" are read directly, so a record with status 0 must hold them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The run figures that every conforming machine gives to the last bit; the time and the rate
// are left out.
constexpr const char* kBitwiseFigures[] = {
    "norm_res",     "precision",           "operation_count", "largest_element", "residual_max",
    "solution_max", "normalised_residual", "zero_pivot",      "singular"};

// The per-order reports of a single or a sweep report.
std::vector<const Json*> order_reports(const Json& report) {
  // The pointers lead into the given report, so they must be used before it is moved or changed.
  std::vector<const Json*> reports;
  if (report.contains("reports")) {
    for (const Json& one : report["reports"]) reports.push_back(&one);
  } else {
    reports.push_back(&report);
  }
  return reports;
}

// The distinct bitwise figures of an order's runs, as text: doubles are written so that they
// read back to the same bits, so equal text is equal bits. Runs that disagree among themselves
// give a signature no steady machine gives.
std::string bits_signature(const Json& order_report) {
  // Kept in the order first seen. Runs giving A, A make "A\n", the same as a host with one run of
  // A; runs giving A, B make "A\nB\n", which matches neither.
  std::vector<std::string> distinct;
  for (const Json& run : order_report["runs"]) {
    Json figures = Json::array();
    // A missing figure becomes null instead of being skipped, so the others keep their places and
    // two reports that lack the same figure can still be equal.
    for (const char* key : kBitwiseFigures) figures.push_back(run.value(key, Json(nullptr)));
    std::string text = figures.dump();
    if (std::find(distinct.begin(), distinct.end(), text) == distinct.end()) {
      distinct.push_back(std::move(text));
    }
  }
  std::string signature;
  for (const std::string& text : distinct) signature += text + '\n';
  return signature;
}

// What velnor-bench said of each run against the committed known answer: "matches", "differs",
// or null for an order the table lacks. One run that differs makes the order wrong.
std::optional<bool> known_answer(const Json& order_report) {
  // Stays empty when no run has a usable word, which sends the point to the majority. One
  // "matches" is enough for true, but a later "differs" still overrides it.
  std::optional<bool> verdict;
  for (const Json& run : order_report["runs"]) {
    const auto found = run.find("known_answer");
    if (found == run.end() || !found->is_string()) continue;
    if (*found == "differs") return false;
    if (*found == "matches") verdict = true;
  }
  return verdict;
}

// NaN stands for a missing rate: the isfinite tests in view_fleet then keep it out of the fleet's
// median and leave the host without a ratio there.
double median_of(const Json& order_report) {
  const Json& median = order_report["summary"]["mflops"]["median"];
  return median.is_number() ? median.get<double>() : kNaN;
}

// What the first pass of view_fleet learns of a point and the second judges it by. A check fills
// checked and leaves signature empty; a run report fills signature and, where it can, known.
struct PointFacts {
  HostPoint point;
  std::string signature;
  std::optional<bool> known;
  std::optional<Bits> checked;  // a check's verdict, which compared every result itself
};

double number_or_nan(const Json& value) { return value.is_number() ? value.get<double>() : kNaN; }

// A check's one column: the median of its CPUs' medians, and its verdict.
PointFacts check_facts(const Json& report) {
  PointFacts fact;
  // The mode is part of the key, so checks and stresses get separate columns and medians and are
  // never compared in rate with each other.
  fact.point.key = {0, report.value("mode", std::string("check"))};
  std::vector<double> rates;
  for (const Json& cpu : report["cpus"]) {
    // A CPU without a rate is left out, not counted as zero, so it cannot drag the host's median
    // down.
    const double rate = number_or_nan(cpu.value("median_mflops", Json(nullptr)));
    if (std::isfinite(rate)) rates.push_back(rate);
  }
  fact.point.median_mflops = rates.empty() ? kNaN : cli::spread_of(rates).median;
  const std::string verdict = report["verdict"].get<std::string>();
  // Any verdict but "pass" or "fail" counts as undecided, so an unfinished check is not taken for
  // a good one.
  fact.checked = verdict == "pass"   ? Bits::expected
                 : verdict == "fail" ? Bits::wrong
                                     : Bits::undecided;
  return fact;
}

std::string text_or(const Json& context, const char* key, const std::string& fallback) {
  const auto found = context.find(key);
  return found != context.end() && found->is_string() ? found->get<std::string>() : fallback;
}

// Names hosts in a summary, the first few of them.
std::string name_list(const std::vector<std::string>& names) {
  // Bounds the line for large fleets: of 12 names the first ten are shown, then " and 2 more".
  constexpr std::size_t kShown = 10;
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kShown; ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  if (names.size() > kShown) text += " and " + std::to_string(names.size() - kShown) + " more";
  return text;
}

// Compares the number of views with the number of distinct raw host names: four views under four
// names read "4 hosts: ", four under two names "4 ranks on 2 hosts: ".
std::string summary_of(const FleetView& view) {
  std::set<std::string> names;
  for (const HostView& host : view.hosts) names.insert(host.record.host_name);
  const std::size_t ranks = view.hosts.size();
  std::string text = names.size() == ranks
                         ? std::to_string(ranks) + (ranks == 1 ? " host: " : " hosts: ")
                         : std::to_string(ranks) + " ranks on " + std::to_string(names.size()) +
                               (names.size() == 1 ? " host: " : " hosts: ");
  std::vector<std::string> wrong, undecided, failed, slow;
  std::size_t expected = 0;
  for (const HostView& host : view.hosts) {
    // Each host falls in just one of the four bits groups, so these counts add up to the number of
    // ranks. Slowness is counted apart, and a host may be both wrong and slow.
    if (host.bits == Bits::expected) ++expected;
    if (host.bits == Bits::wrong) wrong.push_back(host.label);
    if (host.bits == Bits::undecided) undecided.push_back(host.label);
    if (host.bits == Bits::none) failed.push_back(host.label);
    // lowest_ratio can be read without a test because view_fleet sets slow only where it holds a
    // value.
    if (host.slow) slow.push_back(host.label + ", " + fixed2(*host.lowest_ratio) + " × median");
  }
  text += std::to_string(expected) + " expected bits";
  if (!wrong.empty())
    text += ", " + std::to_string(wrong.size()) + " wrong (" + name_list(wrong) + ")";
  if (!undecided.empty()) {
    text += ", " + std::to_string(undecided.size()) + " undecided (" + name_list(undecided) + ")";
  }
  if (!failed.empty()) {
    text += ", " + std::to_string(failed.size()) + " failed (" + name_list(failed) + ")";
  }
  text += slow.empty() ? "; none slow"
                       : "; " + std::to_string(slow.size()) + " slow (" + name_list(slow) + ")";
  return text;
}

// The revisions a host's check or stress found on its CPUs, each once, in order.
std::vector<std::string> microcode_of(const HostRecord& record) {
  // The set sorts the revisions as text, so hosts with the same revisions get equal lists,
  // whatever the order of their CPUs, and share a group in microcode_line.
  std::set<std::string> found;
  if (record.status != 0 || !is_check_report(record.report)) return {};
  for (const Json& cpu : record.report["cpus"]) {
    const auto microcode = cpu.find("microcode");
    if (microcode != cpu.end() && microcode->is_string())
      found.insert(microcode->get<std::string>());
  }
  return {found.begin(), found.end()};
}

// Names the hosts of each revision where there is more than one: a fleet that runs different
// microcode may compute differently, or fail on the hosts of one.
std::string microcode_line(const std::vector<HostView>& hosts) {
  // Hosts are grouped by their whole set of revisions: one whose CPUs run two gets a key joined
  // with " and ". The separate set counts single revisions, so even one such host alone is enough
  // for the line to appear.
  std::map<std::string, std::vector<std::string>> by_revisions;
  std::set<std::string> revisions;
  for (const HostView& host : hosts) {
    if (host.microcode.empty()) continue;
    std::string key;
    for (const std::string& revision : host.microcode) {
      key += (key.empty() ? "" : " and ") + cli::printable(revision);
      revisions.insert(revision);
    }
    by_revisions[key].push_back(host.label);
  }
  if (revisions.size() < 2) return {};
  std::string text = "microcode differs:";
  for (const auto& [key, labels] : by_revisions) {
    text += (text.ends_with(':') ? " " : "; ") + key + " on " + name_list(labels);
  }
  return text;
}

// Every CPU that a check or stress reported, fleet-wide, with its rate against the median of all
// of them: the one slow core of a thousand machines stands out here, not within its machine.
Json fleet_cpus(const std::vector<HostView>& hosts) {
  Json cpus = Json::array();
  std::vector<double> rates;
  for (const HostView& host : hosts) {
    if (host.record.status != 0 || !is_check_report(host.record.report)) continue;
    for (const Json& cpu : host.record.report["cpus"]) {
      Json entry = {{"rank", host.record.rank}, {"host_name", host.record.host_name}};
      for (const char* key :
           {"cpu", "core", "package", "solves", "mismatches", "passed", "failure", "median_mflops",
            "relative_rate", "relative_work_rate", "slow", "slow_by"}) {
        // Missing figures are written as null, so every entry has the same keys whatever its
        // report held.
        entry[key] = cpu.value(key, Json(nullptr));
      }
      const double rate = number_or_nan(entry["median_mflops"]);
      if (std::isfinite(rate)) rates.push_back(rate);
      cpus.push_back(std::move(entry));
    }
  }
  // The median needs every CPU's rate, so the ratios can only be filled in by a second loop over
  // the finished entries.
  const double median = rates.empty() ? kNaN : cli::spread_of(rates).median;
  for (Json& cpu : cpus) {
    const double rate = number_or_nan(cpu["median_mflops"]);
    // A rate of 80 against a median of 100 gives 0.8. Without a finite rate and a positive median
    // the ratio is null, which also rules out a division by zero.
    cpu["fleet_ratio"] = std::isfinite(rate) && median > 0.0 ? Json(rate / median) : Json(nullptr);
  }
  return cpus;
}

}  // namespace

std::string bits_word(Bits bits) {
  switch (bits) {
    case Bits::expected:
      return "expected";
    case Bits::wrong:
      return "wrong";
    case Bits::undecided:
      return "undecided";
    case Bits::none:
      break;
  }
  return "-";
}

// to_chars ignores the locale, so the decimal mark is always a point. A number too long for the
// buffer gives an error and so "-": 1e70 has 71 digits before its point.
std::string fixed2(double value) {
  if (!std::isfinite(value)) return "-";
  char text[64];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  return error == std::errc{} ? std::string(text, end) : "-";
}

// Takes the records by value and moves each into its HostView, so the views keep the records'
// order and own their reports.
FleetView view_fleet(std::vector<HostRecord> records, double slow_below) {
  FleetView view;
  view.slow_below = slow_below;
  std::map<std::string, int> name_count;
  // Must be counted before the second pass moves the names out of the records.
  for (const HostRecord& record : records) ++name_count[record.host_name];

  // Each host's points, and what the fleet gave at each.
  std::vector<std::vector<PointFacts>> facts(records.size());
  // The maps below sort by key, so this list alone keeps the order of first appearance, which
  // becomes the order of the table's columns.
  std::vector<PointKey> keys;  // in the order they first ran
  // For each point, how many reports gave each signature; checks add nothing here, since their own
  // verdict judges them.
  std::map<PointKey, std::map<std::string, int>> answers;
  std::map<PointKey, int> hosts_with;
  std::map<PointKey, std::vector<double>> rates;
  for (std::size_t h = 0; h < records.size(); ++h) {
    // A failed host adds no rate, no answer and no count, so it neither shifts a median nor makes
    // a majority harder to reach.
    if (records[h].status != 0) continue;
    if (is_check_report(records[h].report)) {
      PointFacts fact = check_facts(records[h].report);
      // The key refers into fact, so it must be used before fact is moved into facts[h]; the same
      // holds in the loop over order reports.
      const PointKey& key = fact.point.key;
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
      ++hosts_with[key];
      if (std::isfinite(fact.point.median_mflops)) rates[key].push_back(fact.point.median_mflops);
      facts[h].push_back(std::move(fact));
      continue;
    }
    for (const Json* order_report : order_reports(records[h].report)) {
      PointFacts fact;
      fact.point.key = {(*order_report)["order"].get<std::int32_t>(),
                        (*order_report)["solver"].get<std::string>()};
      fact.point.median_mflops = median_of(*order_report);
      fact.signature = bits_signature(*order_report);
      fact.known = known_answer(*order_report);
      const PointKey& key = fact.point.key;
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
      ++answers[key][fact.signature];
      // Counted with or without a rate, because the bits can be judged even where the rate is
      // missing.
      ++hosts_with[key];
      if (std::isfinite(fact.point.median_mflops)) rates[key].push_back(fact.point.median_mflops);
      facts[h].push_back(std::move(fact));
    }
  }
  std::map<PointKey, double> medians;
  for (const PointKey& key : keys) {
    const std::vector<double>& values = rates[key];
    const double median = values.empty() ? kNaN : cli::spread_of(values).median;
    medians[key] = median;
    // The count is of the rates behind the median, which can be lower than the number of hosts
    // that ran the point.
    view.medians.push_back({key, median, static_cast<std::int32_t>(values.size())});
  }

  bool any_known = false;
  bool any_majority = false;
  bool any_check = false;
  // The second pass needs the medians and answer counts complete, so it cannot be merged with the
  // first. facts[h] belongs to the record at the same index.
  for (std::size_t h = 0; h < records.size(); ++h) {
    HostView host;
    host.record = std::move(records[h]);
    const HostRecord& record = host.record;
    host.label = cli::printable(record.host_name);
    // Ranks that share a raw name are told apart by rank: two on node01 become "node01 #0" and
    // "node01 #1".
    if (name_count[record.host_name] > 1) host.label += " #" + std::to_string(record.rank);
    // The record's own CPU count and processor serve a failed host, which has no report to read;
    // for the others the report's context replaces them below.
    host.cpus = record.cpus;
    host.processor = record.processor;
    // Such a host keeps the default Bits::none and has no points, so it counts as failed in the
    // summary and makes the status 1.
    if (record.status != 0) {
      host.flags.push_back("failed");
      view.hosts.push_back(std::move(host));
      continue;
    }
    const Json& context = record.report["context"];
    host.kernels = text_or(context, "kernels", "");
    host.processor = text_or(context, "processor", record.processor);
    host.cpus = context["num_cpus_allowed"].get<std::int32_t>();
    bool wrong = false;
    bool undecided = false;
    for (PointFacts& fact : facts[h]) {
      HostPoint& point = fact.point;
      const double median = medians[point.key];
      point.ratio = std::isfinite(point.median_mflops) && std::isfinite(median) && median > 0.0
                        ? point.median_mflops / median
                        : kNaN;
      // The worst point decides whether the host is slow. A host without any finite ratio leaves
      // this unset and is not called slow.
      if (std::isfinite(point.ratio) && (!host.lowest_ratio || point.ratio < *host.lowest_ratio)) {
        host.lowest_ratio = point.ratio;
      }
      // The strongest evidence comes first: a check's own verdict, then the known answer, and the
      // other hosts only where neither exists.
      if (fact.checked) {
        point.bits_by = "check";
        point.bits = *fact.checked;
        any_check = true;
      } else if (fact.known) {
        point.bits_by = "known answer";
        point.bits = *fact.known ? Bits::expected : Bits::wrong;
        any_known = true;
      } else {
        point.bits_by = "majority";
        any_majority = true;
        const int hosts = hosts_with[point.key];
        const auto& counts = answers[point.key];
        // More than half is required, so at most one signature can qualify. Of four hosts, 3
        // against 1 gives 6 > 4 and a majority; 2 against 2 gives 4 > 4, which fails, and all are
        // undecided. A host alone at a point is its own majority, since 2 > 1.
        const auto majority =
            std::find_if(counts.begin(), counts.end(),
                         [hosts](const auto& entry) { return 2 * entry.second > hosts; });
        point.bits = majority == counts.end()            ? Bits::undecided
                     : majority->first == fact.signature ? Bits::expected
                                                         : Bits::wrong;
      }
      wrong = wrong || point.bits == Bits::wrong;
      undecided = undecided || point.bits == Bits::undecided;
      host.points.push_back(point);
    }
    // Wrong outranks undecided: one wrong point marks the host wrong, whatever its other points
    // say.
    host.bits = wrong ? Bits::wrong : undecided ? Bits::undecided : Bits::expected;
    host.microcode = microcode_of(record);
    if (is_check_report(record.report)) {
      // A check that found wrong bits, or could not finish (a worker killed for want of
      // memory), says which CPU in its verdict.
      if (host.bits != Bits::expected) {
        host.wrong_detail = record.report.value("verdict_line", std::string());
      }
      for (const Json& cpu : record.report["cpus"]) {
        // This is the check's own comparison within the machine. It adds a flag but changes
        // neither host.slow, which compares with the fleet, nor the status.
        if (cpu.value("slow", false)) host.slow_cpus.push_back(cpu["cpu"].get<std::int32_t>());
      }
    }
    if (host.bits == Bits::wrong) host.flags.push_back("wrong bits");
    if (host.bits == Bits::undecided) host.flags.push_back("bits undecided");
    // The comparison is strict. With 0.9 as the limit, a rate of 170 against a median of 200 gives
    // 0.85 and is slow, while a ratio of exactly 0.9 is not.
    host.slow = host.lowest_ratio && *host.lowest_ratio < slow_below;
    if (host.slow) host.flags.push_back("slow");
    if (!host.slow_cpus.empty()) host.flags.push_back("slow CPUs");
    view.hosts.push_back(std::move(host));
  }
  // Read from view.hosts, since the records themselves were moved there by the loop above.
  view.cpus = fleet_cpus(view.hosts);
  std::vector<std::string> ways;
  if (any_check) ways.push_back("each host's check against the known answers");
  if (any_known) ways.push_back("the known answers");
  if (any_majority) {
    // The wording depends on any_known: with known answers in play, the majority judged only the
    // reports that lacked one.
    ways.push_back(any_known ? "the majority of hosts where a report has no known answer"
                             : "the majority of hosts at each order and solver");
  }
  for (std::size_t i = 0; i < ways.size(); ++i) {
    if (i > 0) view.bits_by += ", and ";
    view.bits_by += ways[i];
  }
  if (ways.empty()) view.bits_by = "nothing: no host reported";
  view.summary = summary_of(view);
  view.microcode = microcode_line(view.hosts);
  // Only the bits count here: a slow host leaves the status at 0, while a wrong, undecided or
  // failed one makes it 1. An empty fleet gives 0, as all_of is true of no hosts.
  view.status = std::all_of(view.hosts.begin(), view.hosts.end(),
                            [](const HostView& host) { return host.bits == Bits::expected; })
                    ? 0
                    : 1;
  return view;
}

}  // namespace velnor::fleet
