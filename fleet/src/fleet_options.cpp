// SPDX-License-Identifier: Apache-2.0
#include "fleet_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <string_view>

#include "host_list.h"
#include "velnor/runner/build_info.h"
#include "velnor/runner/command_line.h"
#include "velnor/runner/option_check.h"
#include "velnor/runner/printable.h"
#include "velnor/runner/runner.h"
#include "velnor/runner/whole_number.h"

namespace velnor::fleet {
namespace {

// Splits the command line between velnor-fleet and velnor-bench and turns velnor-fleet's share
// into FleetOptions, or into a FleetExit with the text and status to end on. Nothing is printed
// here: the caller decides which rank speaks. What velnor-fleet does not know goes unread into
// runner_arguments, from which the functions at the end derive the run's mode, the runner's full
// command line and the runner's own verdict on it, reworded as velnor-fleet's.
constexpr std::string_view kRunnerPrefix = "velnor-bench: ";
// Both texts have to match the runner's messages letter for letter; otherwise runner_usage_error
// leaves them in, and the user sees two program names or two hints.
constexpr std::string_view kRunnerHelpHint = "; see velnor-bench --help";

// The problem may quote what the user typed, hence cli::printable. The message has no line end;
// the caller adds it.
FleetExit usage_error(std::string_view problem) {
  return {kExitUsage, {}, "velnor-fleet: " + cli::printable(problem) + "; see velnor-fleet --help"};
}

// The whole text must be a number above 0 and at most 1: "0.9" passes, "0.9x", "0" and "1.5" do
// not. from_chars also reads "nan", which neither comparison would refuse, so isfinite is needed.
std::optional<double> parse_ratio(const std::string& text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value) || value <= 0.0 || value > 1.0) return std::nullopt;
  return value;
}

const char* const kFooter =
    "Every other option is velnor-bench's and is given to it on every rank (--order, --orders, "
    "--runs, --warmup, --solver, --threads, --interleave, --seed, --limit, --kernels, --check, "
    "--stress, --load, --keep-going; without --seed each rank's sweep draws its own); --output "
    "and --metrics are velnor-fleet's own, for the fleet's report and metrics. Each rank works on "
    "the processors its launcher bound it to. Start it with mpirun or srun; --merge needs "
    "neither.\n"
    "Exit status: 0 when every rank gave the expected bits and none failed, 1 otherwise, 2 for "
    "a usage error or a file --merge cannot read.";

}  // namespace

// A scan of the raw arguments, made before any parsing because the answer decides whether MPI is
// started at all. It stops at "--", and "--merged" does not count.
bool asks_for_merge(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break;
    if (argument == "--merge" || argument.starts_with("--merge=")) return true;
  }
  return false;
}

// Declares the options, parts the arguments, parses velnor-fleet's share, and last applies the
// rules that span several options. The order settles which message a user gets when several things
// are wrong.
std::variant<FleetOptions, FleetExit> parse_fleet_options(int argc, const char* const* argv) {
  CLI::App app{
      "Runs velnor-bench on every rank of an MPI job, or reads the reports of many hosts, and "
      "writes one table: each host's rate against the fleet's median and whether its bits are "
      "the expected ones.",
      "velnor-fleet"};
  // Removes CLI11's built-in help, which reports itself by throwing a ParseError; the catch below
  // would make a usage error of it. The plain flag declared next is looked up after parsing
  // instead.
  app.set_help_flag();
  app.footer(kFooter);
  const auto flag = [&app](const std::string& names, const std::string& text) {
    return app.add_flag(names, text);
  };
  const CLI::Option* help_flag = flag("-h,--help", "print this help and exit");
  const CLI::Option* version_flag = flag("--version", "print the version and exit");
  const CLI::Option* json_flag =
      flag("--json", "write one JSON object, {\"hosts\": [...], \"context\": {...}}");
  // Kept as text so that the check can quote it in its message. The default goes through no check,
  // so it must itself be a ratio that parse_ratio accepts.
  std::string slow_text = "0.9";
  app.add_option("--slow-below", slow_text,
                 "flag a host slow when its median is below RATIO times the fleet's median at any "
                 "order and solver; RATIO above 0, at most 1, 0.9 by default")
      ->check(cli::option_check([](const std::string& text) -> std::optional<std::string> {
        if (parse_ratio(text)) return std::nullopt;
        return "must be a number above 0 and at most 1, not '" + text + "'";
      }))
      ->type_name("RATIO");
  std::string wait_text;
  CLI::Option* wait_option =
      app.add_option("--wait", wait_text,
                     "seconds rank 0 waits for the other ranks once its own work is done, 1 to " +
                         std::to_string(kMaxWaitSeconds) +
                         "; then it names those that did not answer and ends the job (default: "
                         "60 plus ten times its own work's time); not with --merge")
          ->check(cli::whole_number_check(1, kMaxWaitSeconds))
          ->type_name("SECONDS");
  std::string expect_text;
  CLI::Option* expect_option =
      app.add_option("--expect-hosts", expect_text,
                     "the hosts the job is for, as Slurm writes them (node[01-12],login1); each "
                     "that gave no rank gets a row of its own, failed: not in the job")
          ->type_name("HOSTS");
  std::string save_text;
  CLI::Option* save_option =
      app.add_option("--save-reports", save_text,
                     "a directory, on rank 0's machine, where each rank's velnor-bench report is "
                     "written as rank-N.json, to be read again with --merge; not with --merge")
          ->type_name("DIR");
  std::string output_text;
  CLI::Option* output_option =
      app.add_option("--output", output_text,
                     "write the fleet's report to FILE on rank 0's machine instead of its "
                     "standard output, put in the file's place whole once it is complete")
          ->type_name("FILE");
  std::string metrics_text;
  CLI::Option* metrics_option =
      app.add_option("--metrics", metrics_text,
                     "with --check or --stress, or --merge of their reports: write every host's "
                     "metrics to FILE on rank 0's machine, in the Prometheus text format for "
                     "node_exporter's textfile collector, each series with its host label")
          ->type_name("FILE");
  std::vector<std::string> merge_files;
  CLI::Option* merge_option =
      app.add_option("--merge", merge_files,
                     "read these velnor-bench --json reports (or velnor-fleet --json reports), "
                     "one host each, instead of running: no MPI needed")
          ->expected(1, -1)
          ->type_name("FILE...");
  // CLI11 makes an exclusion hold both ways, so the order on the command line does not matter; the
  // conflict arrives as a ParseError.
  merge_option->excludes(wait_option)->excludes(save_option);

  // velnor-fleet's own options are judged here, in velnor-bench's words; the rest go to it.
  const auto parted = cli::part_arguments(app, argc, argv);
  if (const std::string* problem = std::get_if<std::string>(&parted)) return usage_error(*problem);
  const cli::ArgumentsParted& arguments = std::get<cli::ArgumentsParted>(parted);
  // These pointers lead into the strings held by parted, which therefore has to outlive the parse.
  std::vector<const char*> own;
  for (const std::string& argument : arguments.own) own.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(own.size()), own.data());
  } catch (const CLI::ParseError& error) {
    return usage_error(error.what());  // a value refused by its option's check
  }
  // Help comes before version, and both before the rules below, so --help is answered even beside
  // a bad host list. A value refused by its option's check has already ended in an error above.
  if (help_flag->count() > 0) return FleetExit{kExitExpected, cli::help_text(app), {}};
  if (version_flag->count() > 0) {
    return FleetExit{kExitExpected, std::string("velnor-fleet ") + cli::kVersion + "\n", {}};
  }
  FleetOptions options;
  options.json = json_flag->count() > 0;
  // Dereferenced without a test, because the text is either the default or has passed the same
  // parse_ratio in the option's check.
  options.slow_below = *parse_ratio(slow_text);
  // Left unset when the option is absent, which makes rank 0 derive its wait from its own work's
  // time. The bounds must equal those of the option's check, or the dereference could meet an
  // empty value.
  if (wait_option->count() > 0)
    options.wait_seconds = *cli::parse_count(wait_text, 1, kMaxWaitSeconds);
  if (save_option->count() > 0) options.save_reports = save_text;
  if (expect_option->count() > 0) {
    try {
      // A malformed list throws invalid_argument; caught here, it ends as a usage error before any
      // work starts.
      options.expected_hosts = expand_host_list(expect_text);
    } catch (const std::invalid_argument& error) {
      return usage_error("--expect-hosts: " + std::string(error.what()));
    }
  }
  if (output_option->count() > 0) options.output = output_text;
  options.merge = merge_option->count() > 0;
  options.merge_files = std::move(merge_files);
  options.runner_arguments = arguments.others;
  // Anything left for the runner is refused with --merge, since no runner would read it. The
  // message names the first such argument, for instance '--check'.
  if (options.merge && !options.runner_arguments.empty()) {
    return usage_error("--merge reads reports and runs nothing; not beside '" +
                       options.runner_arguments.front() + "'");
  }
  if (metrics_option->count() > 0) {
    if (metrics_text.empty()) return usage_error("--metrics: the file needs a name");
    // For a run the arguments tell whether there will be metrics. With --merge only the files'
    // contents can, so nothing is judged here.
    if (!options.merge && runner_mode(options.runner_arguments).empty()) {
      return usage_error("--metrics goes with --check or --stress, or --merge");
    }
    options.metrics = metrics_text;
  }
  return options;
}

// The first of the two options decides: {"--order", "4", "--stress=60"} gives "stress". An empty
// result means neither was given, which parse_fleet_options uses to refuse --metrics.
std::string runner_mode(const std::vector<std::string>& runner_arguments) {
  for (const std::string& argument : runner_arguments) {
    if (argument == "--") break;
    if (argument == "--check") return "check";
    if (argument == "--stress" || argument.starts_with("--stress=")) return "stress";
  }
  return {};
}

// Puts the program's name first, as argv has it, and asks for JSON last: {"--check"} becomes
// velnor-bench --check --json.
std::vector<std::string> runner_command_line(const std::vector<std::string>& runner_arguments) {
  std::vector<std::string> line{"velnor-bench"};
  line.insert(line.end(), runner_arguments.begin(), runner_arguments.end());
  line.emplace_back("--json");
  return line;
}

// Judges the very line that the rank would run, --json included, and returns nothing when the
// runner accepts it.
std::optional<std::string> runner_usage_error(const std::vector<std::string>& runner_arguments) {
  const std::vector<std::string> line = runner_command_line(runner_arguments);
  std::vector<const char*> argv;
  for (const std::string& argument : line) argv.push_back(argument.c_str());
  const std::optional<std::string> refusal =
      cli::command_line_refusal(static_cast<int>(argv.size()), argv.data());
  if (!refusal) return std::nullopt;
  // The runner's help and version flags are velnor-fleet's, so only an error arrives here; it
  // names velnor-bench's options, which are velnor-fleet's too.
  std::string_view message = *refusal;
  // "velnor-bench: X; see velnor-bench --help" comes out as "velnor-fleet: X; see velnor-fleet
  // --help". Each end is trimmed only if present, so a message lacking either keeps its text
  // whole.
  if (message.starts_with(kRunnerPrefix)) message.remove_prefix(kRunnerPrefix.size());
  if (message.ends_with(kRunnerHelpHint)) message.remove_suffix(kRunnerHelpHint.size());
  return "velnor-fleet: " + std::string(message) + "; see velnor-fleet --help";
}

}  // namespace velnor::fleet
