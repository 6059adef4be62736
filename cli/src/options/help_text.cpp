// SPDX-License-Identifier: Apache-2.0
#include <sstream>
#include <string_view>

#include "velnor/runner/command_line.h"

namespace velnor::cli {
namespace {

// Builds the help text from what the CLI11 app holds: description, usage line, options, then the
// footer if there is one. All running text goes through append_wrapped, which ends each piece with
// a newline.
constexpr std::size_t kWidth = 79;       // an 80-column terminal wraps at its last column
constexpr std::size_t kTextColumn = 22;  // where an option's text starts

// Appends the words of text, each line starting with indent spaces and none wider than kWidth
// (a longer word stands alone).
void append_wrapped(std::string& out, std::string_view text, std::size_t indent) {
  std::size_t line_length = indent;
  bool line_empty = true;
  out.append(indent, ' ');
  std::istringstream words{std::string(text)};
  std::string word;
  // Splitting on whitespace drops line breaks and repeated blanks of the source text.
  while (words >> word) {
    // The 1 is the space before the word. On an empty line the test is skipped, so an overlong
    // word causes no blank line.
    if (!line_empty && line_length + 1 + word.size() > kWidth) {
      out += '\n';
      out.append(indent, ' ');
      line_length = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++line_length;
    }
    out += word;
    line_length += word.size();
    line_empty = false;
  }
  out += '\n';
}

std::string option_names(const CLI::Option& option) {
  std::string names;
  for (const std::string& name : option.get_snames()) names += (names.empty() ? "-" : ", -") + name;
  for (const std::string& name : option.get_lnames())
    names += (names.empty() ? "--" : ", --") + name;
  // A flag takes no value, so no value name is shown.
  if (option.get_expected_max() != 0) names += " " + option.get_type_name();
  return names;
}

}  // namespace

std::string help_text(const CLI::App& app) {
  std::string out;
  append_wrapped(out, app.get_description(), 0);
  out += "\nUsage: " + app.get_name() + " [OPTIONS]\n\nOptions:\n";
  for (const CLI::Option* option : app.get_options()) {
    std::string names = "  " + option_names(*option);
    // Two blanks must fit after the names: 20 characters still share the line, 21 get their own.
    if (names.size() + 2 > kTextColumn) {
      out += names + '\n';
      append_wrapped(out, option->get_description(), kTextColumn);
    } else {
      std::string wrapped;
      append_wrapped(wrapped, option->get_description(), kTextColumn);
      // The wrapped text starts with 22 spaces, and the names replace as many as they fill: 12
      // characters leave 10.
      out += names + wrapped.substr(names.size());
    }
  }
  if (!app.get_footer().empty()) {
    out += '\n';
    std::istringstream paragraphs(app.get_footer());
    // Each footer line is wrapped by itself, so its line breaks survive, empty lines included.
    for (std::string paragraph; std::getline(paragraphs, paragraph);) {
      append_wrapped(out, paragraph, 0);
    }
  }
  return out;
}

}  // namespace velnor::cli
