// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host_record.h"

namespace velnor::fleet {

// One order and solver of the work, a column of the fleet table; a --check or --stress is one
// column of its own, with order 0 and its mode as the solver.
struct PointKey {
  std::int32_t order = 0;
  std::string solver;
  auto operator<=>(const PointKey&) const = default;
};

enum class Bits {
  expected,   // the known answer, or what the majority of hosts gave
  wrong,      // another answer than that
  undecided,  // no known answer, and no answer given by more than half of the hosts
  none,       // the host failed
};

// One host's figures at one order and solver.
struct HostPoint {
  PointKey key;
  double median_mflops = 0.0;  // NaN where the report holds none (an infinite rate)
  double ratio = 0.0;          // to the fleet's median; NaN where either is not a number
  Bits bits = Bits::undecided;
  std::string bits_by;  // "known answer", "majority", or "check" (the check's own verdict)
};

struct HostView {
  HostRecord record;
  std::string label;  // the host name, with the rank where several ranks share a name
  std::string kernels;
  std::string processor;
  std::int32_t cpus = 0;
  std::vector<HostPoint> points;
  Bits bits = Bits::none;
  std::optional<double> lowest_ratio;
  bool slow = false;
  std::vector<std::string> flags;  // "wrong bits", "bits undecided", "slow", "failed"
  std::string wrong_detail;  // a check's verdict line, where it found wrong bits or did not finish
  std::vector<std::int32_t> slow_cpus;  // those a check found slow beside the host's others
  std::vector<std::string> microcode;   // the revisions its check's CPUs run, each once
};

struct FleetMedian {
  PointKey key;
  double median_mflops = 0.0;  // over the hosts that have a rate; NaN when none has
  std::int32_t hosts = 0;
};

struct FleetView {
  std::vector<HostView> hosts;
  std::vector<FleetMedian> medians;  // in the order the work ran them
  double slow_below = 0.0;
  std::string bits_by;  // how the bits were judged, in words
  // Every CPU of every --check or --stress report, with its rate against the fleet's CPUs.
  Json cpus = Json::array();
  std::string summary;  // one line
  // "microcode differs: 0xa0011d1 on node01 and node02, 0xa0011d5 on node03" where the hosts'
  // checks found more than one revision; empty where they did not.
  std::string microcode;
  int status = 0;  // 0 when every host gave the expected bits and none failed, 1 otherwise
};

// Judges every host against the fleet: rates against the median of each order and solver, bits
// against the known answer or the majority.
FleetView view_fleet(std::vector<HostRecord> records, double slow_below);

// Returns the word for the bits in the fleet's reports: "expected", "wrong", "undecided", or "-"
// for none.
std::string bits_word(Bits bits);

// Returns a figure with two decimals, whatever the locale, or "-" for no number.
std::string fixed2(double value);

}  // namespace velnor::fleet
