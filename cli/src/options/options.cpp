// SPDX-License-Identifier: Apache-2.0
#include "options/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "options/order_list.h"
#include "options/solver_name.h"
#include "velnor/kernel_set.h"
#include "velnor/problem.h"
#include "velnor/runner/build_info.h"
#include "velnor/runner/command_line.h"
#include "velnor/runner/machine.h"
#include "velnor/runner/option_check.h"
#include "velnor/runner/printable.h"
#include "velnor/runner/whole_number.h"

namespace velnor::cli {
namespace {

// Turns the velnor-bench command line into an Options for the runs, or into an Exit that carries
// help text, version text or a usage error. parse_options registers the options on a CLI11 app,
// with their values bound to local strings whose text is checked during the parse. Once the whole
// line has parsed, it answers help, refuses options that do not fit the chosen mode, resolves
// kernel sets and reads the strings into typed fields. List checks and later reads go through the
// same parsers, so a text that passed its check can be read again without an error path.
std::string built_kernel_sets() {
  std::string text;
  for (const KernelSet* set : kernel_sets()) {
    if (!text.empty()) text += ' ';
    text += set->name;
  }
  return text;
}

// Names the set a run would use: --kernels's, else the one chosen for this processor.
std::string version_text(const KernelSet& kernels) {
  return std::string("velnor-bench ") + kVersion + "\nkernels: " + std::string(kernels.name) +
         " (built: " + built_kernel_sets() + ")";
}

// Returns the compiled or extra set of that name, or null.
const KernelSet* find_set(std::string_view name, std::span<const KernelSet* const> extra_sets) {
  // The compiled sets are asked first, so an extra set that shares a name with one of them is not
  // reached.
  if (const KernelSet* set = find_kernel_set(name)) return set;
  for (const KernelSet* set : extra_sets) {
    if (set->name == name) return set;
  }
  return nullptr;
}

// Names the problem when the set cannot run here; empty when it can.
std::string kernel_set_problem(const std::string& name,
                               std::span<const KernelSet* const> extra_sets) {
  // An empty result also promises that find_set finds the name, which lets callers look it up
  // again and use the pointer without a null test.
  const KernelSet* set = find_set(name, extra_sets);
  if (set == nullptr) {
    return "--kernels: '" + name +
           "' is not a kernel set of this build (built: " + built_kernel_sets() + ")";
  }
  // This comes after the null test because it calls through the set. A set can be built in and
  // still need instructions that this processor lacks.
  if (!set->is_supported()) return "--kernels: this processor cannot run '" + name + "'";
  return {};
}

// "672h (28 days)": the longest stress, in the unit a duration takes and in days.
std::string longest_stress() {
  // Both figures use integer division, so a limit that is not a whole number of days would be
  // shown rounded down.
  return std::to_string(kMaxStressSeconds / 3600) + "h (" +
         std::to_string(kMaxStressSeconds / (24 * 3600)) + " days)";
}

Exit usage_error(std::string_view problem) {
  // The problem often quotes what the user typed, so it goes through printable before it joins the
  // one line meant for stderr. The stdout text stays empty.
  return Exit{kExitUsage, {}, "velnor-bench: " + printable(problem) + "; see velnor-bench --help"};
}

// A flag is given at most once and takes no value, as every other option is given once.
CLI::Option* add_plain_flag(CLI::App& app, const std::string& names, const std::string& text) {
  // CLI11 lets a flag be repeated by default. The Throw policy makes a second one a parse error,
  // which parse_options turns into a usage error.
  return app.add_flag(names, text)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

// Reads a list of solver names, e.g. "classic,blocked".
std::variant<std::vector<Solver>, ListProblem> parse_solver_list(std::string_view text) {
  // The items are views into text and are used only inside this function; the result holds solver
  // values, in the order they were listed.
  const auto split = split_list(text);
  if (const auto* problem = std::get_if<ListProblem>(&split)) return *problem;
  std::vector<Solver> solvers;
  for (const std::string_view name : std::get<std::vector<std::string_view>>(split)) {
    // Classic is preset, so the tests below need only switch to blocked or refuse the name. For
    // "classic,blocked" the first item passes with the preset and the second switches it.
    Solver solver = Solver::classic;
    if (name == solver_name(Solver::blocked)) {
      solver = Solver::blocked;
    } else if (name != solver_name(Solver::classic)) {
      return ListProblem{"'" + std::string(name) + "' is not a solver (classic or blocked)"};
    }
    // Listed twice, a solver would run, and be reported, twice.
    if (std::find(solvers.begin(), solvers.end(), solver) != solvers.end()) {
      return ListProblem{"'" + std::string(name) + "' is listed twice"};
    }
    solvers.push_back(solver);
  }
  return solvers;
}

// Checks text with a list parser; the message names the problem.
template <typename Parse>
CLI::Validator list_check(Parse parse) {
  // The parser runs here only for its verdict and the parsed list is dropped. parse_options parses
  // the same text again later, when a ListProblem can no longer come back.
  return option_check([parse](const std::string& text) -> std::optional<std::string> {
    const auto parsed = parse(text);
    if (const auto* problem = std::get_if<ListProblem>(&parsed)) return problem->message;
    return std::nullopt;
  });
}

std::variant<std::vector<std::int32_t>, ListProblem> parse_orders(std::string_view text) {
  // Fixing the upper bound here gives the option's check and the later read the same limit, and
  // gives list_check a parser that takes the text alone.
  return parse_order_list(text, kMaxOrder);
}

}  // namespace

std::variant<Options, Exit> parse_options(int argc, const char* const* argv,
                                          std::span<const KernelSet* const> extra_sets) {
  CLI::App app{
      "Times the factorisation and solve of a fixed dense system of order N by Gaussian "
      "elimination with partial pivoting, checks the answer, and reports Mflop/s, time, "
      "normalised residual and precision.",
      "velnor-bench"};
  // Help and version are plain flags, read after the whole line parsed, so that a bad argument
  // beside them is still refused. The line's shape is checked first, in the runner's words.
  app.set_help_flag();
  // CLI11's built-in help flag, cleared above, would throw out of parse as soon as the line was
  // read. As a plain flag, help is only counted and is answered further down.
  const CLI::Option* help_flag = add_plain_flag(app, "-h,--help", "print this help and exit");
  // Values are bound as text so that the checks and this program's own parsers see exactly what
  // was typed. An option that is not given leaves its default text in place, so each numeric
  // default here must itself lie within its option's range.
  std::string order_text = std::to_string(kDefaultOrder);
  std::string runs_text = "1";
  Options options;
  // The rule in the help text, worked through: 544 shares the divisor 32 with 16384, and 16384 /
  // 32 = 512 is below 544, so its matrix repeats a row. 480 gives the same 512, which is not below
  // 480, so it is not in the list.
  CLI::Option* order_option =
      app.add_option("--order", order_text,
                     "order of the system, 1 to " + std::to_string(kMaxOrder) + "; " +
                         std::to_string(kDefaultOrder) +
                         " by default. The matrix repeats a row, and is singular, at every order "
                         "above 16384 and below it at each n with 16384 / gcd(n, 16384) < n: "
                         "256, 320, 384, 448, 512, every multiple of 32 from 544 to 1024, and so "
                         "on, never an odd one")
          ->check(whole_number_check(1, kMaxOrder))
          ->type_name("N");
  std::string orders_text;
  // The exclusion works in both directions and is reported by parse. It counts only options that
  // were given, so the default text of --order does not clash with --orders.
  const CLI::Option* orders_option =
      app.add_option("--orders", orders_text,
                     "a sweep over a list of orders and ranges first:last:step, e.g. "
                     "100,200,500 or 50:1000:50 (at most " +
                         std::to_string(kMaxSweepOrders) +
                         " orders), with a report per order and solver; not beside --order")
          ->check(list_check(parse_orders))
          ->type_name("LIST")
          ->excludes(order_option);
  CLI::Option* runs_option =
      app.add_option("--runs", runs_text,
                     "independent timed runs at each order and solver, 1 to " +
                         std::to_string(kMaxRuns) +
                         ", 1 by default; more than one adds a min / median / max summary")
          ->check(whole_number_check(1, kMaxRuns))
          ->type_name("K");
  std::string warmup_text = "0";
  CLI::Option* warmup_option =
      app.add_option("--warmup", warmup_text,
                     "untimed runs before the timed ones at each order and solver, 0 to " +
                         std::to_string(kMaxRuns) + ", none by default")
          ->check(whole_number_check(0, kMaxRuns))
          ->type_name("K");
  std::string solver_text = solver_name(Solver::classic);
  const CLI::Option* solver_option =
      app.add_option("--solver", solver_text,
                     "factorisation to time: classic (column by column) or blocked (the same "
                     "bits, regrouped into tiled updates), classic by default; a list, e.g. "
                     "classic,blocked, makes a sweep that compares them")
          ->check(list_check(parse_solver_list))
          ->type_name("NAME");
  std::string threads_text = "1";
  // The check takes the word all beside the numbers, so the text must be compared with "all"
  // before it is read as a count.
  CLI::Option* threads_option =
      app.add_option("--threads", threads_text,
                     "threads of the blocked solver, 1 to " + std::to_string(kMaxThreads) +
                         ", or all: every processor this process may run on; 1 by default")
          ->check(whole_number_check(1, kMaxThreads, "all"))
          ->type_name("N");
  const CLI::Option* skip_singular_flag = add_plain_flag(
      app, "--skip-singular",
      "leave out of a sweep, or of a check's orders, those whose matrix repeats a row (see "
      "--order), saying which on stderr; a single --order runs as given");
  std::string interleave_text = "on";
  const CLI::Option* interleave_option =
      app.add_option("--interleave", interleave_text,
                     "on (the default): a sweep runs in rounds, each one timed run of every order "
                     "and solver in an order shuffled anew from the seed, so that a machine whose "
                     "speed drifts spreads the drift over every point instead of showing it as a "
                     "step between them; off: each point's runs one after another, in turn")
          ->check(option_check([](const std::string& text) -> std::optional<std::string> {
            if (text == "on" || text == "off") return std::nullopt;
            return "must be on or off, not '" + text + "'";
          }))
          ->type_name("on|off");
  // There is no default text here: the string is read only when --seed was given, and an absent
  // option leaves options.seed empty so that a seed is drawn.
  std::string seed_text;
  const CLI::Option* seed_option =
      app.add_option("--seed", seed_text,
                     "the seed of an interleaved sweep's order, a whole number from 0 to " +
                         std::to_string(std::numeric_limits<std::uint64_t>::max()) +
                         "; without it one is drawn. The JSON's context records it, and a table's "
                         "sweep says it on stderr, so that --seed repeats the order")
          ->check(whole_number_check(0, std::numeric_limits<std::uint64_t>::max()))
          ->type_name("N");
  CLI::Option* json_flag = add_plain_flag(app, "--json", "write one JSON object instead of text");
  std::string output_text;
  const CLI::Option* output_option =
      app.add_option("--output", output_text,
                     "write the report to FILE instead of stdout, in place of FILE once complete")
          ->type_name("FILE");
  std::string metrics_text;
  const CLI::Option* metrics_option =
      app.add_option("--metrics", metrics_text,
                     "with --check or --stress: write the run's metrics to FILE in the Prometheus "
                     "text format, for node_exporter's textfile collector, put in FILE's place "
                     "whole at the first fault and at the end; a run interrupted before any "
                     "fault leaves FILE as it was")
          ->type_name("FILE");
  const CLI::Option* limit_flag = add_plain_flag(
      app, "--limit",
      "measure the machine's limit on the CPUs the runs use, before and after the timed runs of "
      "each order and solver (independent multiplies and adds in registers at the kernel set's "
      "width), and report the median run's share of it");
  std::string kernels_text;
  const CLI::Option* kernels_option =
      app.add_option("--kernels", kernels_text,
                     "kernel set to run instead of the widest this processor supports (built: " +
                         built_kernel_sets() + "); with --check or --stress, a list of sets")
          ->type_name("NAME");
  // The pointer is not const because --stress below registers its exclusion on this flag.
  CLI::Option* check_flag = add_plain_flag(
      app, "--check",
      "compare every result with its known answer bit for bit: a worker on every CPU this "
      "process may run on, all at once, through every kernel set and both solvers, then the "
      "threaded solver on all of them together; exit status 1 when any result differs");
  std::string stress_text;
  // The check accepts exactly what parse_duration can read, and the dereference of parse_duration
  // after the parse depends on that.
  const CLI::Option* stress_option =
      app.add_option("--stress", stress_text,
                     "a burn-in of DURATION (90s, 10m, 2h; at most " + longest_stress() +
                         ") comparing every result with its known answer; stops at the first "
                         "mismatch")
          ->check(option_check([](const std::string& text) -> std::optional<std::string> {
            if (parse_duration(text)) return std::nullopt;
            return "must be a duration from 1s to " + longest_stress() +
                   ", such as 90s, 10m or 2h, not '" + text + "'";
          }))
          ->type_name("DURATION")
          ->excludes(check_flag);
  // The default is spelled by load_name and read back by parse_load even when --load is absent, so
  // the two must agree on the name of Load::both.
  std::string load_text = load_name(Load::both);
  const CLI::Option* load_option =
      app.add_option("--load", load_text,
                     "what the stress loads: all (every CPU at once), cycle (one physical core at "
                     "a time) or both, in turn; both by default")
          ->check(option_check([](const std::string& text) -> std::optional<std::string> {
            if (parse_load(text)) return std::nullopt;
            return "must be all, cycle or both, not '" + text + "'";
          }))
          ->type_name("LOAD");
  const CLI::Option* keep_going_flag =
      add_plain_flag(app, "--keep-going", "the stress runs to its end after a mismatch");
  const CLI::Option* version_flag = add_plain_flag(
      app, "--version", "print the version and the kernel set this processor runs, and exit");

  // The app must hold every option by now, because the parse below knows only those registered
  // before it.
  if (const auto problem = argument_problem(app, argc, argv)) return usage_error(*problem);
  try {
    // Fills the strings bound above and runs the checks and exclusions. The strings are held by
    // reference, so they have to live at least as long as this call.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return usage_error(error.what());  // a value refused by its option's check
  }
  // Help is answered before the rules between options, so --help beside --check and --warmup 5
  // still prints the help. A value that its own check refuses has already ended in a usage error.
  if (help_flag->count() > 0) return Exit{kExitSuccess, help_text(app), {}};
  CheckOptions& check = options.check;
  // At most one of these two branches is taken, since --stress excludes --check and the parse has
  // refused the pair.
  if (check_flag->count() > 0) check.mode = CheckOptions::Mode::check;
  if (stress_option->count() > 0) {
    check.mode = CheckOptions::Mode::stress;
    check.stress_seconds = *parse_duration(stress_text);
  }
  const bool checking = check.mode != CheckOptions::Mode::none;
  // The condition holds for every mode except stress. Both options shape only a stress, and would
  // otherwise be ignored without a word.
  if (!checking || check.mode == CheckOptions::Mode::check) {
    for (const CLI::Option* option : {load_option, keep_going_flag}) {
      if (option->count() > 0) return usage_error(option->get_name() + " goes with --stress");
    }
  }
  if (!checking && metrics_option->count() > 0) {
    return usage_error("--metrics goes with --check or --stress");
  }
  // The refusals below go by whether an option was given, not by its value: --threads 1 beside
  // --check is refused although 1 is the default.
  if (checking) {
    const std::string mode = check.mode == CheckOptions::Mode::check ? "--check" : "--stress";
    if (warmup_option->count() > 0) {
      return usage_error("--warmup does not go with " + mode + ": every run is compared");
    }
    if (limit_flag->count() > 0) {
      return usage_error("--limit does not go with " + mode +
                         ": it compares results, and times nothing against the machine");
    }
    if (threads_option->count() > 0) {
      return usage_error(check.mode == CheckOptions::Mode::check
                             ? "--threads does not go with --check: it runs a thread on each CPU, "
                               "and then the blocked solver on all of them"
                             : "--threads does not go with --stress: it runs one thread on each "
                               "CPU");
    }
    for (const CLI::Option* option : {interleave_option, seed_option}) {
      if (option->count() > 0) {
        return usage_error(option->get_name() + " does not go with " + mode +
                           ": it orders the runs of a sweep");
      }
    }
    // Only a stress refuses --runs, because its length is set by the duration. Beside --check the
    // option is accepted.
    if (check.mode == CheckOptions::Mode::stress && runs_option->count() > 0) {
      return usage_error("--runs does not go with --stress: it runs for its duration");
    }
    check.load = *parse_load(load_text);
    check.keep_going = keep_going_flag->count() > 0;
    // options.orders and options.solvers end up filled either way, with 200 and classic when
    // nothing was given. These two marks let a check tell a choice by the user from those
    // defaults.
    check.orders_given = order_option->count() > 0 || orders_option->count() > 0;
    check.solvers_given = solver_option->count() > 0;
  }
  // When checking, the sets go into check.kernel_sets in the order listed, and options.kernels
  // stays null. Without --kernels the list stays empty.
  if (kernels_option->count() > 0 && checking) {  // a list of sets to compare
    const auto names = split_list(kernels_text);
    if (const auto* problem = std::get_if<ListProblem>(&names)) {
      return usage_error("--kernels: " + problem->message);
    }
    for (const std::string_view name : std::get<std::vector<std::string_view>>(names)) {
      const std::string problem = kernel_set_problem(std::string(name), extra_sets);
      if (!problem.empty()) return usage_error(problem);
      // This cannot be null: kernel_set_problem has just found the same name among the same sets.
      const KernelSet* set = find_set(name, extra_sets);
      // Duplicates are found by comparing set pointers, so two items count as the same when they
      // lead to the same set.
      if (std::find(check.kernel_sets.begin(), check.kernel_sets.end(), set) !=
          check.kernel_sets.end()) {
        return usage_error("--kernels: '" + std::string(name) + "' is listed twice");
      }
      check.kernel_sets.push_back(set);
    }
  } else if (kernels_option->count() > 0) {  // an empty name too is a name, and no set's
    // The comma is looked for first, so that a list gets a message about the mode it needs.
    // Otherwise the whole list would be reported as one unknown set name.
    if (kernels_text.find(',') != std::string::npos) {
      return usage_error("--kernels: a list of kernel sets ('" + kernels_text +
                         "') goes with --check or --stress; a run takes one set");
    }
    const std::string problem = kernel_set_problem(kernels_text, extra_sets);
    if (!problem.empty()) return usage_error(problem);
    options.kernels = find_set(kernels_text, extra_sets);
  }
  // This follows the handling of --kernels, so the version text can name the requested set and a
  // set that cannot run here is refused even beside --version.
  if (version_flag->count() > 0) {
    const KernelSet& kernels = options.kernels != nullptr ? *options.kernels : active_kernel_set();
    return Exit{kExitSuccess, version_text(kernels) + "\n", {}};
  }
  options.json = json_flag->count() > 0;
  if (output_option->count() > 0) {
    // An option given with an empty value still counts as given, so the empty name has to be
    // caught here, before it is stored as a file to write.
    if (output_text.empty()) return usage_error("--output: the file needs a name");
    options.output = output_text;
  }
  if (metrics_option->count() > 0) {
    if (metrics_text.empty()) return usage_error("--metrics: the file needs a name");
    options.metrics = metrics_text;
  }
  options.limit = limit_flag->count() > 0;
  // The dereferences here rely on the same ranges having been enforced by whole_number_check, and
  // on the defaults "1" and "0" lying inside them. A range changed in one place must be changed in
  // the other.
  options.runs = *parse_count(runs_text, 1, kMaxRuns);
  options.warmup = *parse_count(warmup_text, 0, kMaxRuns);
  // std::get would throw if the parser reported a problem. list_check has already run this parser
  // on any text the user gave, and the default is a single valid name.
  options.solvers = std::get<std::vector<Solver>>(parse_solver_list(solver_text));
  options.skip_singular = skip_singular_flag->count() > 0;
  if (orders_option->count() > 0) {
    options.orders = std::get<std::vector<std::int32_t>>(parse_orders(orders_text));
    if (options.skip_singular) {
      // The partition is stable, so kept and skipped orders both stay in the order they were
      // listed. From 100,256,300,512 it keeps 100,300 and skips 256,512.
      const auto singular =
          std::stable_partition(options.orders.begin(), options.orders.end(),
                                [](std::int32_t n) { return !has_repeated_rows(n); });
      // The skipped orders are copied out before the erase, which removes them and invalidates the
      // iterator.
      options.skipped_orders.assign(singular, options.orders.end());
      options.orders.erase(singular, options.orders.end());
      // A sweep with nothing left would have no points to report, so this is a usage error and not
      // an empty result.
      if (options.orders.empty()) {
        return usage_error("--skip-singular: every order of --orders repeats a row");
      }
    }
  } else {
    // A single order is taken as given. --skip-singular is recorded above but removes nothing
    // here.
    options.orders = {*parse_count(order_text, 1, kMaxOrder)};
  }
  // Giving --orders is enough to make a sweep, even with one order in it: --orders 200 is a sweep,
  // --order 200 with one solver is not.
  options.sweep = orders_option->count() > 0 || options.solvers.size() > 1;
  options.interleave = interleave_text == "on";
  if (seed_option->count() > 0) options.seed = parse_unsigned64(seed_text);
  // One blocked entry anywhere in the list is enough, so --solver classic,blocked accepts
  // --threads 8.
  const bool blocked = std::find(options.solvers.begin(), options.solvers.end(), Solver::blocked) !=
                       options.solvers.end();
  // The text is compared, not a count, so all is refused for the classic solver on every machine
  // alike, even where it would come to one thread.
  if (!checking && !blocked && threads_text != "1") {
    return usage_error(
        "--threads: the classic factorisation goes one column at a time, on one thread; use "
        "--solver blocked for more");
  }
  options.threads =
      threads_text == "all" ? usable_processor_count() : *parse_count(threads_text, 1, kMaxThreads);
  return options;
}

}  // namespace velnor::cli
