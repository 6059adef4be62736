// SPDX-License-Identifier: Apache-2.0
#include "machine/error_counters.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "machine/sysfs_text.h"

namespace velnor::cli {
namespace {

// The numbered entries prefix0, prefix1, ... of a directory, by number; the kernel may leave
// gaps, so the directory is listed rather than probed.
std::vector<std::pair<std::int32_t, std::filesystem::path>> numbered(
    const std::filesystem::path& dir, std::string_view prefix) {
  std::vector<std::pair<std::int32_t, std::filesystem::path>> entries;
  std::error_code error;
  // The error_code forms keep a missing or unreadable directory from throwing: the loop ends and
  // the entries found so far are returned.
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // A name equal to the prefix has no number to read, so it is skipped along with names that
    // start differently.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const auto number = small_integer(std::string_view(name).substr(prefix.size()));
    if (number && *number >= 0) entries.emplace_back(*number, it->path());
  }
  // Directory order is unspecified. Sorting by number, not by name, puts mc2 before mc10 and keeps
  // the reading order stable.
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Adds the counter a file holds, named by its owner and the file, such as "mc0 ce_count". A file
// that is absent or holds no whole number adds nothing, so a kernel that lacks some of the files
// still gives the others.
void add_count(std::vector<ErrorCounter>& counters, const std::string& owner,
               const std::filesystem::path& dir, const char* file) {
  const auto line = first_line(dir / file);
  if (!line) return;
  if (const auto count = whole_number(*line)) counters.push_back({owner + " " + file, *count});
}

std::optional<std::vector<ErrorCounter>> read_memory_counters(const std::filesystem::path& root) {
  const auto controllers = numbered(root, "mc");
  // No controller at all means no interface, which is told apart from controllers without a
  // readable counter: those give an empty list.
  if (controllers.empty()) return std::nullopt;
  std::vector<ErrorCounter> counters;
  for (const auto& [number, dir] : controllers) {
    const std::string controller = "mc" + std::to_string(number);
    for (const char* file : {"ce_count", "ue_count", "ce_noinfo_count", "ue_noinfo_count"}) {
      add_count(counters, controller, dir, file);
    }
    for (const auto& [row, row_dir] : numbered(dir, "csrow")) {
      const std::string owner = controller + " csrow" + std::to_string(row);
      for (const char* file : {"ce_count", "ue_count"}) add_count(counters, owner, row_dir, file);
    }
    // Newer kernels count per memory module, named "dimm" or "rank" by the controller's kind.
    for (const char* kind : {"dimm", "rank"}) {
      for (const auto& [module, module_dir] : numbered(dir, kind)) {
        std::string owner = controller + " " + kind + std::to_string(module);
        // The label becomes part of the counter's name, and two readings are matched by name, so a
        // label changed between them makes the counter look new.
        if (const auto label = first_line(module_dir / "dimm_label"); label && !label->empty()) {
          owner += " (" + *label + ")";
        }
        for (const char* file : {"dimm_ce_count", "dimm_ue_count"}) {
          add_count(counters, owner, module_dir, file);
        }
      }
    }
  }
  return counters;
}

// The machine-check lines of /proc/interrupts on x86: exceptions (MCE), threshold interrupts
// for corrected errors (THR) and deferred errors (DFR), one column per online processor.
std::optional<std::vector<ErrorCounter>> read_machine_checks(const std::filesystem::path& file) {
  std::ifstream stream(file);
  std::string header;
  if (!std::getline(stream, header)) return std::nullopt;
  // The header names the columns. Offline processors have none, so a column's position is not its
  // CPU number: under "CPU0 CPU2", the line "MCE: 5 7" gives cpu0 MCE 5 and cpu2 MCE 7.
  std::vector<std::string> cpus;
  {
    std::istringstream names(header);
    for (std::string name; names >> name;) cpus.push_back(name);
  }
  std::optional<std::vector<ErrorCounter>> counters;
  for (std::string line; std::getline(stream, line);) {
    std::istringstream fields(line);
    std::string label;
    fields >> label;
    if (label != "MCE:" && label != "THR:" && label != "DFR:") continue;
    // The list comes into being with the first matching line, so a file without any of the three
    // returns none rather than an empty list.
    if (!counters) counters.emplace();
    // Drops the colon, which is not part of the counter's name.
    label.pop_back();
    for (const std::string& cpu : cpus) {
      std::string field;
      if (!(fields >> field)) break;
      const auto count = whole_number(field);
      // The counts end where the line's description begins, so the first field that is not a
      // number ends the line; counts already added stay.
      if (!count) break;
      std::string name = cpu;
      std::transform(name.begin(), name.end(), name.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      });
      counters->push_back({name + " " + label, *count});
    }
  }
  return counters;
}

// Appends the counters of one kind that differ between the readings, matched by name and in the
// order of the later one. A counter found only in the earlier reading is not reported.
void add_changes(const std::optional<std::vector<ErrorCounter>>& before,
                 const std::optional<std::vector<ErrorCounter>>& after,
                 std::vector<ErrorCounterChange>& changes) {
  if (!after) return;
  for (const ErrorCounter& counter : *after) {
    // Stays 0 when the earlier reading lacks the counter or the whole kind, so a new counter is
    // reported only if it is no longer 0: one that appears at 3 is given as 0 to 3.
    std::uint64_t old_count = 0;
    if (before) {
      const auto found =
          std::find_if(before->begin(), before->end(),
                       [&counter](const ErrorCounter& c) { return c.name == counter.name; });
      if (found != before->end()) old_count = found->count;
    }
    // Any difference counts, a fall as well as a rise, such as after a counter was reset.
    if (counter.count != old_count) changes.push_back({counter.name, old_count, counter.count});
  }
}

}  // namespace

ErrorCounters read_error_counters(const ErrorCounterSources& sources) {
  return {read_memory_counters(sources.edac), read_machine_checks(sources.interrupts)};
}

std::vector<ErrorCounterChange> error_counter_changes(const ErrorCounters& before,
                                                      const ErrorCounters& after) {
  std::vector<ErrorCounterChange> changes;
  // Memory changes come before machine checks, whatever the order in which the errors happened.
  add_changes(before.memory, after.memory, changes);
  add_changes(before.machine_checks, after.machine_checks, changes);
  return changes;
}

}  // namespace velnor::cli
