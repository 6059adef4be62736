// SPDX-License-Identifier: Apache-2.0
#include "merge.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "fleet_report.h"
#include "fleet_view.h"
#include "host_list.h"
#include "host_record.h"
#include "thinned_report.h"
#include "velnor/runner/printable.h"

namespace velnor::fleet {
namespace {

// Merges report files into one fleet report. Each path in turn is read, compared with the files
// before it, parsed and turned into one or more host records. Whatever is found wrong with a file
// on that way is thrown as this type, and merge_reports catches it, prints it with the path and
// stops before anything goes to the output. Once all the files are in, expected hosts without a
// record are added, and the view built from the records gives both the reports and the exit
// status.
struct BadFile : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The parser's message without its tag ("[json.exception.parse_error.101] "): the reader wants
// what is wrong, not where in the library it was found.
std::string library_message(const Json::exception& error) {
  const std::string_view text = error.what();
  // Without a tag both branches give npos, and the message is returned whole.
  const std::size_t tag_end = text.starts_with("[json.exception.") ? text.find("] ") : text.npos;
  return std::string(tag_end == text.npos ? text : text.substr(tag_end + 2));
}

std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // errno is read straight after the open, before another call can change it.
  if (!file) throw BadFile(std::strerror(errno));
  std::ostringstream text;
  // An empty file sets the fail bit of text only, which is not tested, so it comes back as an
  // empty string.
  text << file.rdbuf();
  if (file.bad()) throw BadFile("cannot be read");
  return text.str();
}

Json parse_json(const std::string& text) {
  try {
    return parse_thinned_report(text);
  } catch (const Json::parse_error& error) {
    throw BadFile("not JSON (" + library_message(error) + ")");
  }
}

// The files read so far, so that no host is counted twice: the same file under two names, or
// two copies of one report.
class FilesSeen {
 public:
  // Returns the earlier file that is this one, or holds the same report; nothing when none does.
  std::optional<std::string> earlier(const std::string& path, const std::string& text) {
    struct stat status {};
    // When stat fails, the file can still be recognised by its content below.
    const bool known = stat(path.c_str(), &status) == 0;
    for (const Seen& seen : seen_) {
      // An inode number is unique only within its device, so both must match. This catches links
      // and other spellings of one path.
      if (known && seen.known && seen.device == status.st_dev && seen.inode == status.st_ino) {
        return seen.path;
      }
    }
    const std::size_t hash = std::hash<std::string>{}(text);
    for (const Seen& seen : seen_) {
      // The hash only picks candidates. The earlier file is read again and compared in full, so a
      // collision refuses no distinct report, and no file's text has to be kept in memory.
      if (seen.hash == hash && read_text(seen.path) == text) return seen.path;
    }
    // Only a new file is recorded. Without a successful stat the device and inode mean nothing,
    // and known keeps them from being compared.
    seen_.push_back({path, known, status.st_dev, status.st_ino, hash});
    return std::nullopt;
  }

 private:
  struct Seen {
    std::string path;
    bool known;
    dev_t device;
    ino_t inode;
    std::size_t hash;
  };
  std::vector<Seen> seen_;
};

// A velnor-fleet report brings its hosts; anything else must be one host's velnor-bench report.
void add_hosts(Json document, std::vector<HostRecord>& records) {
  try {
    if (document.is_object() && document.contains("hosts")) {
      const Json& hosts = document["hosts"];
      if (!hosts.is_array() || hosts.empty()) throw std::invalid_argument("no hosts");
      for (const Json& host : hosts) {
        HostRecord record = record_from_json(host);
        // Each fleet report numbers its own ranks, so they are renumbered by place in the merged
        // list: after a file of 3 hosts, the next file's ranks 0 and 1 become 3 and 4. Hosts the
        // job never reached keep kNoRank but still take up a place.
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
    throw BadFile("not a velnor-bench or velnor-fleet report: " + library_message(error));
  }
}

}  // namespace

int merge_reports(const FleetOptions& options, std::ostream& out, std::ostream* metrics,
                  std::ostream& err) {
  std::vector<HostRecord> records;
  FilesSeen seen;
  for (const std::string& path : options.merge_files) {
    try {
      const std::string text = read_text(path);
      // Compared before parsing, on the raw text, so two copies that differ in a single byte count
      // as different reports.
      if (const std::optional<std::string> earlier = seen.earlier(path, text)) {
        throw BadFile("the same report as " + cli::printable(*earlier) +
                      ": a host given twice would count twice");
      }
      add_hosts(parse_json(text), records);
    } catch (const BadFile& error) {
      err << "velnor-fleet: " << cli::printable(path) << ": " << cli::printable(error.what())
          << '\n';
      // The first bad file ends the merge; records already gathered are dropped.
      return kExitUsage;
    }
  }
  if (metrics != nullptr) {
    // Asked before the reports are written, so a refusal leaves both outputs untouched.
    if (const std::optional<std::string> problem = metrics_problem(records)) {
      err << "velnor-fleet: " << cli::printable(*problem) << '\n';
      return kExitUsage;
    }
  }
  // Must follow the loop over the files, since a host counts as missing only when none of them
  // holds it.
  add_missing_hosts(records, options.expected_hosts);
  const FleetView view = view_fleet(std::move(records), options.slow_below);
  const Json context = {{"launcher", "merge"}, {"files", options.merge_files}};
  report_fleet(view, options, context, out);
  if (metrics != nullptr) report_to(*make_fleet_metrics_reporter(*metrics, {}), view, context);
  return view.status;
}

}  // namespace velnor::fleet
