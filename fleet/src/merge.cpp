// SPDX-License-Identifier: Apache-2.0
#include "merge.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "fleet_view.h"
#include "host_list.h"
#include "host_record.h"
#include "velnor/runner/printable.h"

namespace velnor::fleet {
namespace {

struct BadFile : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Json read_json(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw BadFile(std::strerror(errno));
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) throw BadFile("cannot be read");
  try {
    return Json::parse(text.str());
  } catch (const Json::parse_error& error) {
    throw BadFile(std::string("not JSON (") + error.what() + ")");
  }
}

// A velnor-fleet report brings its hosts; anything else must be one host's velnor-bench report.
void add_hosts(Json document, std::vector<HostRecord>& records) {
  try {
    if (document.is_object() && document.contains("hosts")) {
      const Json& hosts = document["hosts"];
      if (!hosts.is_array() || hosts.empty()) throw std::invalid_argument("no hosts");
      for (const Json& host : hosts) {
        HostRecord record = record_from_json(host);
        if (record.rank != kNoRank) record.rank = static_cast<std::int32_t>(records.size());
        records.push_back(std::move(record));
      }
      return;
    }
    records.push_back(
        record_from_report(std::move(document), static_cast<std::int32_t>(records.size())));
  } catch (const std::invalid_argument& error) {
    throw BadFile(std::string("not a velnor-bench or velnor-fleet report: ") + error.what());
  } catch (const Json::exception& error) {
    throw BadFile(std::string("not a velnor-bench or velnor-fleet report: ") + error.what());
  }
}

}  // namespace

int merge_reports(const FleetOptions& options, std::ostream& out, std::ostream& err) {
  std::vector<HostRecord> records;
  for (const std::string& path : options.merge_files) {
    try {
      add_hosts(read_json(path), records);
    } catch (const BadFile& error) {
      err << "velnor-fleet: " << cli::printable(path) << ": " << cli::printable(error.what())
          << '\n';
      return kExitUsage;
    }
  }
  add_missing_hosts(records, options.expected_hosts);
  const FleetView view = view_fleet(std::move(records), options.slow_below);
  if (options.json) {
    Json context = {{"launcher", "merge"}, {"files", options.merge_files}};
    write_fleet_json(out, view, std::move(context));
  } else {
    write_fleet_table(out, view);
  }
  return view.status;
}

}  // namespace velnor::fleet
