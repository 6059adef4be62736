/*
 * Turns the command line into Options, or into an Exit that carries a status and the text to
 * print. CLI11 matches the options and runs the checks on their texts; the numbers, solver and
 * kernel set are converted only after the parse has succeeded. The checks and the later
 * conversions share parse_count and its bounds, so the two must change together. Rules that span
 * two options, such as threads with the classic solver, come last.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "build_info.h"
#include "machine.h"
#include "velnor/kernel_set.h"

namespace velnor::cli {
namespace {

// Reads a decimal whole number in [min, max]; no sign, fraction, exponent or other base.
std::optional<std::int32_t> parse_count(std::string_view text, std::int32_t min, std::int32_t max) {
  // from_chars alone would take a leading minus, so the digits are checked first.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits that overflow end here: 3000000000 does not fit 32 bits and gives an error, not a
  // wrapped number.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

CLI::Validator count_in_range(std::int32_t min, std::int32_t max) {
  return CLI::Validator(
      [min, max](std::string& text) -> std::string {
        // An empty string is how a CLI11 validator says that the value passed.
        if (parse_count(text, min, max)) return {};
        return "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
               ", not '" + text + "'";
      },
      "");
}

std::string built_kernel_sets() {
  std::string text;
  for (const KernelSet* set : kernel_sets()) {
    if (!text.empty()) text += ' ';
    text += set->name;
  }
  return text;
}

// Handed to CLI11 as a function, so the kernel sets are looked up only when --version is given.
std::string version_text() {
  return std::string("velnor-bench ") + kVersion +
         "\nkernels: " + std::string(active_kernel_set().name) + " (built: " + built_kernel_sets() +
         ")";
}

// Names the problem when the set cannot run here; empty when it can.
std::string kernel_set_problem(const std::string& name) {
  // Unknown and unsupported sets get different messages, and the null test has to come before the
  // set is asked about the processor.
  const KernelSet* set = find_kernel_set(name);
  if (set == nullptr) {
    return "--kernels: '" + name +
           "' is not a kernel set of this build (built: " + built_kernel_sets() + ")";
  }
  if (!set->is_supported()) return "--kernels: this processor cannot run '" + name + "'";
  return {};
}

// CLI11's messages are one line already; make sure of it.
std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

}  // namespace

// The default, the accepted values and the comparison after the parse all use these names, so a
// renamed solver stays consistent.
const char* solver_name(Solver solver) { return solver == Solver::blocked ? "blocked" : "classic"; }

std::variant<Options, Exit> parse_options(int argc, const char* const* argv) {
  CLI::App app{
      "Times the factorisation and solve of a fixed dense system of order N by Gaussian "
      "elimination with partial pivoting, checks the answer, and reports Mflop/s, time, "
      "normalised residual and precision.",
      "velnor-bench"};
  // Numbers are bound as text so that the check sees what was typed and CLI11 does not convert it
  // first.
  std::string order_text = std::to_string(kDefaultOrder);
  std::string runs_text = "1";
  Options options;
  app.add_option("--order", order_text, "order of the system, 1 to " + std::to_string(kMaxOrder))
      ->check(count_in_range(1, kMaxOrder))
      ->type_name("N")
      ->capture_default_str();
  app.add_option("--runs", runs_text,
                 "independent runs, 1 to " + std::to_string(kMaxRuns) +
                     "; more than one adds a min / median / max summary")
      ->check(count_in_range(1, kMaxRuns))
      ->type_name("K")
      ->capture_default_str();
  std::string solver_text = solver_name(options.solver);
  app.add_option("--solver", solver_text,
                 "factorisation to time: classic (column by column) or blocked (the same "
                 "bits, regrouped into tiled updates)")
      ->check(CLI::IsMember({solver_name(Solver::classic), solver_name(Solver::blocked)}))
      ->capture_default_str();
  std::string threads_text = "1";
  app.add_option("--threads", threads_text,
                 "threads of the blocked solver, 1 to " + std::to_string(kMaxThreads) +
                     ", or all: every processor this process may run on")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // The word passes here as it stands and becomes a number only after the parse.
            if (text == "all" || parse_count(text, 1, kMaxThreads)) return {};
            return "must be a whole number from 1 to " + std::to_string(kMaxThreads) +
                   " or all, not '" + text + "'";
          },
          ""))
      ->type_name("N")
      ->capture_default_str();
  app.add_flag("--json", options.json, "write one JSON object instead of text");
  std::string kernels_text;
  // Kept so that the code after the parse can tell a given option from an absent one, which the
  // text alone cannot when the name is empty.
  const CLI::Option* kernels_option =
      app.add_option("--kernels", kernels_text,
                     "kernel set to run instead of the widest this processor supports (built: " +
                         built_kernel_sets() + ")");
  app.set_version_flag("--version", version_text);

  try {
    // Help and version requests are exceptions derived from ParseError, so their handlers must
    // precede the general one, or both would end as usage errors.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return Exit{kExitSuccess, app.help(), {}};
  } catch (const CLI::CallForVersion& version) {
    return Exit{kExitSuccess, std::string(version.what()) + "\n", {}};
  } catch (const CLI::ParseError& error) {
    return Exit{
        kExitUsage, {}, "velnor-bench: " + one_line(error.what()) + "; see velnor-bench --help"};
  }
  if (kernels_option->count() > 0) {  // an empty name too is a name, and no set's
    const std::string problem = kernel_set_problem(kernels_text);
    if (!problem.empty()) {
      return Exit{kExitUsage, {}, "velnor-bench: " + problem + "; see velnor-bench --help"};
    }
    options.kernels = find_kernel_set(kernels_text);
  }
  // The checks have already passed any typed text with these same bounds; with narrower bounds
  // here the dereference could meet an empty optional.
  options.order = *parse_count(order_text, 1, kMaxOrder);
  options.runs = *parse_count(runs_text, 1, kMaxRuns);
  options.solver = solver_text == solver_name(Solver::blocked) ? Solver::blocked : Solver::classic;
  // The text is compared, not the count, so "all" is refused with the classic solver even where
  // one processor is usable.
  if (options.solver == Solver::classic && threads_text != "1") {
    return Exit{kExitUsage,
                {},
                "velnor-bench: --threads: the classic factorisation goes one column at a time, on "
                "one thread; use --solver blocked for more; see velnor-bench --help"};
  }
  options.threads =
      threads_text == "all" ? usable_processor_count() : *parse_count(threads_text, 1, kMaxThreads);
  return options;
}

}  // namespace velnor::cli
