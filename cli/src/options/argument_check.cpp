// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <string_view>
#include <vector>

#include "velnor/runner/command_line.h"

namespace velnor::cli {
namespace {

// The option an argument names ("--order", "--order=5", "-h"), or null.
const CLI::Option* named_option(const CLI::App& app, std::string_view argument) {
  for (const CLI::Option* option : app.get_options()) {
    if (argument.starts_with("--")) {
      const std::string_view name = argument.substr(2, argument.find('=') - 2);
      const auto& names = option->get_lnames();
      if (std::find(names.begin(), names.end(), name) != names.end()) return option;
    } else if (argument.size() == 2 && argument[0] == '-') {
      const auto& names = option->get_snames();
      if (std::find(names.begin(), names.end(), argument.substr(1)) != names.end()) return option;
    }
  }
  return nullptr;
}

// The name an argument used, without its value.
std::string name_used(std::string_view argument) {
  return std::string(argument.substr(0, argument.find('=')));
}

bool excludes(const CLI::Option& option, const CLI::Option& other) {
  const auto excluded = option.get_excludes();
  return std::any_of(excluded.begin(), excluded.end(),
                     [&other](const CLI::Option* each) { return each == &other; });
}

// An option given twice, or beside one it excludes; notes the option as seen.
std::optional<std::string> repeat_problem(const CLI::Option* option, const std::string& name,
                                          std::vector<const CLI::Option*>& seen) {
  if (std::find(seen.begin(), seen.end(), option) != seen.end()) return name + " given twice";
  for (const CLI::Option* earlier : seen) {
    if (excludes(*option, *earlier) || excludes(*earlier, *option)) {
      return earlier->get_name() + " and " + option->get_name() + " cannot be given together";
    }
  }
  seen.push_back(option);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> argument_problem(const CLI::App& app, int argc,
                                            const char* const* argv) {
  std::vector<const CLI::Option*> seen;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // The runner takes options only, so "--" ends nothing and is itself out of place.
    if (argument.size() < 2 || argument[0] != '-' || argument == "--") {
      return "unexpected argument '" + std::string(argument) + "'";
    }
    const CLI::Option* option = named_option(app, argument);
    const std::string name = name_used(argument);
    if (option == nullptr) return "unknown option " + name;
    const bool has_value = argument.find('=') != std::string_view::npos;
    if (option->get_expected_max() == 0) {
      if (has_value) return name + " takes no value";
    } else if (has_value) {
      if (argument.substr(argument.find('=') + 1).empty()) return name + " needs a value";
    } else {
      // The next argument is the value, unless it is one of the options: "-5" is a value to
      // refuse as a number, "--runs" an option whose value is missing here.
      if (i + 1 == argc || named_option(app, argv[i + 1]) != nullptr) {
        return name + " needs a value";
      }
      ++i;
    }
    if (auto problem = repeat_problem(option, name, seen)) return problem;
  }
  return std::nullopt;
}

std::variant<ArgumentsParted, std::string> part_arguments(const CLI::App& app, int argc,
                                                          const char* const* argv) {
  ArgumentsParted parted;
  parted.own.emplace_back(argc > 0 ? argv[0] : "");
  std::vector<const CLI::Option*> seen;
  // A value is anything but what looks like a long option: "--order" starts another program's
  // option, "-5" may be a value to refuse.
  const auto value_at = [&](int i) {
    return i < argc && !std::string_view(argv[i]).starts_with("--") &&
           named_option(app, argv[i]) == nullptr;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const CLI::Option* option = argument.starts_with("-") ? named_option(app, argument) : nullptr;
    if (option == nullptr) {
      parted.others.emplace_back(argument);
      continue;
    }
    const std::string name = name_used(argument);
    const bool has_value = argument.find('=') != std::string_view::npos;
    parted.own.emplace_back(argument);
    if (option->get_expected_max() == 0) {
      if (has_value) return name + " takes no value";
    } else if (has_value) {
      if (argument.substr(argument.find('=') + 1).empty()) return name + " needs a value";
    } else {
      if (!value_at(i + 1)) return name + " needs a value";
      parted.own.emplace_back(argv[++i]);
      // A list takes every argument up to the next that starts with "-".
      while (option->get_expected_max() > 1 && i + 1 < argc && argv[i + 1][0] != '-') {
        parted.own.emplace_back(argv[++i]);
      }
    }
    if (auto problem = repeat_problem(option, name, seen)) return *problem;
  }
  return parted;
}

}  // namespace velnor::cli
