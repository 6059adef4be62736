// SPDX-License-Identifier: Apache-2.0
#include "fleet_main.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <new>

#include "fleet_options.h"
#include "fleet_report.h"
#include "fleet_view.h"
#include "gather.h"
#include "host_list.h"
#include "host_memory.h"
#include "local_work.h"
#include "merge.h"
#include "velnor/runner/memory_need.h"
#include "velnor/runner/printable.h"
#include "velnor/runner/report_spool.h"

namespace velnor::fleet {
namespace {

using Clock = std::chrono::steady_clock;

// Set by SIGTERM, which Slurm sends every rank at once at a job's time limit (and scancel sends),
// the kill following some seconds later: rank 0, once waiting for the others, then prints what
// it has and ends the job. The other ranks live on until then, since MPI would end rank 0 too as
// soon as one of them died.
volatile std::sig_atomic_t terminated = 0;

extern "C" void note_termination(int /*signal*/) { terminated = 1; }

int finish(int status, std::ostream& out) {
  out.flush();
  if (out) return status;
  std::cerr << "velnor-fleet: cannot write to standard output\n";
  return kExitNotExpected;
}

// Where rank 0's report goes: standard output, or a file put in place whole once complete.
class ReportDestination {
 public:
  explicit ReportDestination(const std::optional<std::string>& output) : path_(output) {
    if (output) file_.emplace(*output);
  }

  // Whether it is a file's, such as --metrics's.
  bool is_file() const { return file_.has_value(); }

  // Whether the report can be written; if not, says why on err.
  bool ready(std::ostream& err) const {
    if (!file_ || file_->is_open()) return true;
    return cannot_write(err);
  }

  std::ostream& stream() { return file_ ? file_->stream() : std::cout; }

  // Hands the finished report on; returns the status, kExitNotExpected when it could not be.
  int deliver(int status) {
    if (!file_) return finish(status, std::cout);
    return file_->commit() ? status : (cannot_write(std::cerr), kExitNotExpected);
  }

 private:
  bool cannot_write(std::ostream& err) const {
    err << "velnor-fleet: cannot write " << cli::printable(*path_) << ": "
        << cli::printable(file_->problem()) << '\n';
    return false;
  }

  std::optional<std::string> path_;
  std::optional<cli::ReportFile> file_;
};

// Every distinct warning once, with how many ranks gave it, instead of one line per rank.
void write_warnings(const std::vector<HostRecord>& records, std::ostream& err) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> hosts;
  for (const HostRecord& record : records) {
    for (const std::string& warning : record.warnings) {
      if (hosts.find(warning) == hosts.end()) order.push_back(warning);
      hosts[warning].push_back(record.host_name);
    }
  }
  for (const std::string& warning : order) {
    const auto& on = hosts[warning];
    err << "velnor-fleet: " << cli::printable(on.front());
    if (on.size() > 1) err << " and " << on.size() - 1 << " more";
    err << ": " << cli::printable(warning) << '\n';
  }
}

void save_reports(const std::string& directory, const std::vector<HostRecord>& records) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  const std::size_t digits = std::to_string(records.size() - 1).size();
  for (const HostRecord& record : records) {
    if (record.status != 0) continue;
    std::string number = std::to_string(record.rank);
    number.insert(0, digits - number.size(), '0');
    const std::filesystem::path path =
        std::filesystem::path(directory) / ("rank-" + number + ".json");
    std::ofstream file(path);
    file << record.report.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    file.close();
    if (!file) std::cerr << "velnor-fleet: cannot write " << cli::printable(path.string()) << '\n';
  }
}

// Rank 0's wait for the others: long enough for ranks slower than itself.
Clock::duration wait_for_others(const FleetOptions& options, Clock::duration own_work) {
  if (options.wait_seconds) return std::chrono::seconds(*options.wait_seconds);
  return std::chrono::seconds(60) + 10 * own_work;
}

// Each record's text is released once it is read, so that rank 0 holds one copy of the fleet.
// A rank that sent none is named by the host it started on, with why it has no record.
std::vector<HostRecord> read_records(Gathered& gathered, const std::string& silence,
                                     const std::vector<std::string>& host_names) {
  std::vector<HostRecord> records;
  for (std::size_t rank = 0; rank < gathered.records.size(); ++rank) {
    HostRecord record;
    if (auto& text = gathered.records[rank]) {
      try {
        record = record_from_json(Json::parse(*text));
        text.reset();
        records.push_back(std::move(record));
        continue;
      } catch (const std::exception& error) {
        record.error = std::string("velnor-fleet: its record cannot be read: ") + error.what();
      }
    } else {
      record.error = silence;
    }
    record.rank = static_cast<std::int32_t>(rank);
    record.host_name = host_names[rank];
    record.status = kExitNotExpected;
    records.push_back(std::move(record));
  }
  return records;
}

// "2 (node03) and 5 (node07)"
std::string rank_list(const std::vector<std::int32_t>& ranks,
                      const std::vector<std::string>& host_names) {
  std::string text;
  for (std::size_t i = 0; i < ranks.size(); ++i) {
    const auto rank = static_cast<std::size_t>(ranks[i]);
    text += (i == 0                  ? ""
             : i + 1 == ranks.size() ? " and "
                                     : ", ") +
            std::to_string(rank) + " (" + cli::printable(host_names[rank]) + ")";
  }
  return text;
}

int run_mpi(const FleetOptions& options, const Work& work, int rank, int ranks) {
  // First, so that the collectives below, which need rank 0 to have finished this one, see every
  // name delivered before any rank starts its work.
  const std::vector<std::string> host_names = gather_host_names(this_host_name(), rank, ranks);
  std::signal(SIGTERM, note_termination);
  // A command line that no rank accepts is a usage error, said once; one refused only on some
  // machines (a kernel set some processors lack) makes those ranks fail and the others go on.
  const std::optional<std::string> refused = runner_usage_error(options.runner_arguments);
  int refusing = refused ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &refusing, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  if (refusing == ranks) {
    if (rank == 0) std::cerr << *refused << '\n';
    return kExitUsage;
  }

  // Rank 0 finds out before any work whether its report and its metrics can be written; if
  // not, no rank works.
  ReportDestination destination(rank == 0 ? options.output : std::nullopt);
  ReportDestination metrics(rank == 0 ? options.metrics : std::nullopt);
  int writable = destination.ready(std::cerr) && metrics.ready(std::cerr) ? 1 : 0;
  MPI_Bcast(&writable, 1, MPI_INT, 0, MPI_COMM_WORLD);
  if (writable == 0) return kExitNotExpected;

  // The ranks of one host work at once: their memory is counted together before any starts.
  const std::vector<std::string> command_line = runner_command_line(options.runner_arguments);
  std::vector<const char*> argv;
  for (const std::string& argument : command_line) argv.push_back(argument.c_str());
  const std::uint64_t needed =
      refused ? 0 : cli::memory_needed(static_cast<int>(argv.size()), argv.data()).value_or(0);
  const std::optional<std::string> too_much = host_memory_refusal(needed);

  const Clock::time_point start = Clock::now();
  const HostRecord mine = refused    ? refused_record(rank, *refused)
                          : too_much ? refused_record(rank, *too_much)
                                     : run_local_work(rank, command_line, work);
  std::string record = record_to_json(mine).dump(-1, ' ', false, Json::error_handler_t::replace);
  if (rank != 0) {
    send_record(record);
    return broadcast_status(0);
  }

  const Clock::duration wait = wait_for_others(options, Clock::now() - start);
  const auto wait_seconds =
      static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
  const Clock::time_point gather_start = Clock::now();
  Gathered gathered = receive_records(std::move(record), ranks, gather_start + wait, &terminated);
  const double gather_seconds = std::chrono::duration<double>(Clock::now() - gather_start).count();

  const std::string silence =
      gathered.stopped ? "velnor-fleet: ended by SIGTERM before it answered"
                       : "velnor-fleet: no answer within " + std::to_string(wait_seconds) + " s";
  std::vector<HostRecord> records = read_records(gathered, silence, host_names);
  write_warnings(records, std::cerr);
  if (options.save_reports) save_reports(*options.save_reports, records);
  add_missing_hosts(records, options.expected_hosts);
  const FleetView view = view_fleet(std::move(records), options.slow_below);
  const Json context = {{"launcher", "mpi"},
                        {"ranks", ranks},
                        {"arguments", options.runner_arguments},
                        {"gather", {{"bytes", gathered.bytes}, {"seconds", gather_seconds}}}};
  report_fleet(view, options, context, destination.stream());
  int status = destination.deliver(view.status);
  // A job ended before every rank answered has the metrics of those that did only where one
  // found wrong bits; else the last job's metrics stay.
  const bool wrong_bits =
      std::any_of(view.hosts.begin(), view.hosts.end(),
                  [](const HostView& host) { return host.bits == Bits::wrong; });
  if (metrics.is_file() && (!gathered.stopped || wrong_bits)) {
    const std::unique_ptr<FleetReporter> reporter =
        make_fleet_metrics_reporter(metrics.stream(), runner_mode(options.runner_arguments));
    report_to(*reporter, view, context);
    const int written = metrics.deliver(status);
    if (status == kExitExpected) status = written;
  }
  if (gathered.stopped) {
    std::cerr << "velnor-fleet: ended by SIGTERM (a time limit, or scancel) before rank"
              << (gathered.silent.size() > 1 ? "s " : " ") << rank_list(gathered.silent, host_names)
              << " answered\n";
    std::cerr.flush();
    MPI_Abort(MPI_COMM_WORLD, kExitNotExpected);
  }
  if (!gathered.silent.empty()) {
    std::cerr << "velnor-fleet: rank" << (gathered.silent.size() > 1 ? "s " : " ")
              << rank_list(gathered.silent, host_names) << " did not answer within " << wait_seconds
              << " s; ending the job\n";
    std::cerr.flush();
    MPI_Abort(MPI_COMM_WORLD, kExitNotExpected);
  }
  return broadcast_status(status);
}

int run_fleet_or_throw(int argc, char** argv, const Work& work) {
  if (asks_for_merge(argc, argv)) {
    const auto parsed = parse_fleet_options(argc, argv);
    if (const FleetExit* exit = std::get_if<FleetExit>(&parsed)) {
      std::cout << exit->out;
      if (!exit->err.empty()) std::cerr << exit->err << '\n';
      return finish(exit->status, std::cout);
    }
    const FleetOptions& options = std::get<FleetOptions>(parsed);
    ReportDestination destination(options.output);
    ReportDestination metrics(options.metrics);
    if (!destination.ready(std::cerr) || !metrics.ready(std::cerr)) return kExitNotExpected;
    const int status = merge_reports(options, destination.stream(),
                                     metrics.is_file() ? &metrics.stream() : nullptr, std::cerr);
    // A file that is no report leaves the output file, and the metrics, as they were.
    if (status == kExitUsage) return status;
    const int delivered = destination.deliver(status);
    if (!metrics.is_file()) return delivered;
    const int written = metrics.deliver(status);
    return delivered == status ? written : delivered;
  }

  // Only the main thread calls MPI; the blocked solver's threads never do.
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int rank = 0;
  int ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  int status = kExitExpected;
  const auto parsed = parse_fleet_options(argc, argv);
  if (const FleetExit* exit = std::get_if<FleetExit>(&parsed)) {
    // Every rank reads the same command line and comes to the same end; rank 0 speaks.
    if (rank == 0) {
      std::cout << exit->out;
      if (!exit->err.empty()) std::cerr << exit->err << '\n';
      status = finish(exit->status, std::cout);
    } else {
      status = exit->status;
    }
  } else if (provided < MPI_THREAD_FUNNELED) {
    if (rank == 0) std::cerr << "velnor-fleet: this MPI cannot host threads in a rank\n";
    status = kExitNotExpected;
  } else {
    status = run_mpi(std::get<FleetOptions>(parsed), work, rank, ranks);
  }
  MPI_Finalize();
  return status;
}

}  // namespace

int run_fleet(int argc, char** argv, const Work& work) {
  try {
    return run_fleet_or_throw(argc, argv, work);
  } catch (const std::bad_alloc&) {
    std::cerr << "velnor-fleet: bad allocation\n";
    return kExitNotExpected;
  }
}

}  // namespace velnor::fleet
