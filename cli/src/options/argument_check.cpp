// SPDX-License-Identifier: Apache-2.0
#include "options/argument_check.h"

#include <algorithm>
#include <string_view>
#include <vector>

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
    if (std::find(seen.begin(), seen.end(), option) != seen.end()) return name + " given twice";
    for (const CLI::Option* earlier : seen) {
      if (excludes(*option, *earlier) || excludes(*earlier, *option)) {
        return earlier->get_name() + " and " + option->get_name() + " cannot be given together";
      }
    }
    seen.push_back(option);
  }
  return std::nullopt;
}

}  // namespace velnor::cli
