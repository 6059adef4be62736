// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace velnor::cli {

// Writes JSON laid out as nlohmann's dump with an indent of two, one value at a time, so that a
// report of a million runs is never a document in memory. Only scalars go through nlohmann: the
// destructor of one of its objects or arrays allocates, and would end the program when memory
// has run out.
class PrettyJson {
 public:
  explicit PrettyJson(std::ostream& out) : out_(out) {}
  // Writes items laid out as inside depth open arrays or objects, to be put there later with
  // items_put_in.
  PrettyJson(std::ostream& out, std::size_t depth) : out_(out), has_items_(depth, false) {}

  // Notes that items written by a writer of this depth have been put into the innermost open
  // array or object, straight into the stream, when there are any.
  void items_put_in(bool any) {
    if (any) has_items_.back() = true;
  }

  // Keys are the writer's own names and need no escaping; an empty key starts an array element.
  void open_object(std::string_view key = {}) { open(key, '{'); }
  void open_array(std::string_view key = {}) { open(key, '['); }
  void close_object() { close('}'); }
  // Closes the outermost object and ends its line.
  void close_document() {
    close('}');
    out_ << '\n';
  }
  void close_array() { close(']'); }

  template <class T>
  void value(std::string_view key, const T& value) {
    start_item(key);
    out_ << nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  // Writes an array of the values, one to a line.
  template <class Values>
  void values(std::string_view key, const Values& values) {
    open_array(key);
    for (const auto& each : values) value({}, each);
    close_array();
  }

  // Writes the value, or null when there is none.
  template <class T>
  void optional_value(std::string_view key, const std::optional<T>& value) {
    if (value) {
      this->value(key, *value);
    } else {
      this->value(key, nullptr);
    }
  }

 private:
  void start_item(std::string_view key) {
    if (!has_items_.empty()) {
      out_ << (has_items_.back() ? ",\n" : "\n");
      indent(has_items_.size());
      has_items_.back() = true;
    }
    if (!key.empty()) out_ << '"' << key << "\": ";
  }
  void open(std::string_view key, char bracket) {
    start_item(key);
    out_ << bracket;
    has_items_.push_back(false);
  }
  void close(char bracket) {
    if (has_items_.back()) {
      out_ << '\n';
      indent(has_items_.size() - 1);
    }
    has_items_.pop_back();
    out_ << bracket;
  }
  void indent(std::size_t depth) {
    for (std::size_t i = 0; i < depth; ++i) out_ << "  ";
  }

  std::ostream& out_;
  std::vector<bool> has_items_;  // whether each open object or array has an item, outermost first
};

}  // namespace velnor::cli
