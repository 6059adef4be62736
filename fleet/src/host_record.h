// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace velnor::fleet {

// Keys keep the order velnor-bench wrote them in.
using Json = nlohmann::ordered_json;

// The rank of a host that the job was to reach and did not.
inline constexpr std::int32_t kNoRank = -1;

// What one rank (or one file of --merge) tells: where it ran, and velnor-bench's report or why
// there is none.
struct HostRecord {
  std::int32_t rank = 0;  // the MPI rank, the file's place on the --merge command line, or kNoRank
  std::string host_name;
  std::int32_t cpus = 0;                // processors the rank may run on
  std::optional<std::string> cpu_list;  // which, as in /proc: "0-3,8"; unknown for a file
  std::string processor;
  std::int32_t status = 0;  // velnor-bench's exit status
  std::string error;        // velnor-bench's last line on stderr when the status is not 0
  std::vector<std::string> warnings;
  Json report;  // velnor-bench's --json report; null when it failed
};

// Whether a report is velnor-bench --check's or --stress's (a verdict and a record per CPU)
// rather than one of runs.
bool is_check_report(const Json& report);

// The record as it travels to rank 0 and appears in the fleet's JSON report.
Json record_to_json(const HostRecord& record);

// Reads a record written by record_to_json; throws std::invalid_argument naming what is wrong.
HostRecord record_from_json(const Json& json);

// Returns the record of a host that wrote this velnor-bench report; throws std::invalid_argument
// naming what makes it no such report.
HostRecord record_from_report(Json report, std::int32_t index);

}  // namespace velnor::fleet
