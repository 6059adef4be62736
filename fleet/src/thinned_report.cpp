// SPDX-License-Identifier: Apache-2.0
#include "thinned_report.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace velnor::fleet {
namespace {

// What tells one run from another of the same point: the figures every conforming machine gives
// to the last bit, and the known answer's verdict; the time and the rate are left out.
constexpr const char* kDistinguishing[] = {
    "norm_res",     "precision",           "operation_count", "largest_element", "residual_max",
    "solution_max", "normalised_residual", "zero_pivot",      "singular",        "known_answer"};

std::string run_signature(const Json& run) {
  Json figures = Json::array();
  for (const char* key : kDistinguishing) figures.push_back(run.value(key, Json(nullptr)));
  return figures.dump();
}

// Follows the parse: which arrays are runs, what each keeps, and the counts left out.
class Thinning {
 public:
  bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::key:
        keys_[depth] = parsed.get<std::string>();
        return true;
      case Json::parse_event_t::array_start:
        if (const auto key = keys_.find(depth); key != keys_.end() && key->second == "runs") {
          runs_.push_back({depth, {}, 0});
        }
        keys_.erase(depth);  // an array within this one has no key
        return true;
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::value:
        keys_.erase(depth);
        return true;
      case Json::parse_event_t::array_end:
        if (!runs_.empty() && runs_.back().depth == depth) {
          left_out_[depth - 1] += runs_.back().left_out;
          runs_.pop_back();
        }
        return true;
      case Json::parse_event_t::object_end:
        if (!runs_.empty() && runs_.back().depth == depth - 1) return keep_run(parsed);
        if (const auto found = left_out_.find(depth); found != left_out_.end()) {
          // A report thinned before, as a fleet's report holds it, adds what it left out.
          if (found->second > 0) {
            const Json earlier = parsed.value("runs_left_out", Json(0));
            parsed["runs_left_out"] =
                found->second + (earlier.is_number_unsigned() ? earlier.get<std::uint64_t>() : 0);
          }
          left_out_.erase(found);
        }
        return true;
    }
    return true;
  }

 private:
  struct Runs {
    int depth = 0;
    std::vector<std::string> kept;  // the distinct signatures of the runs kept
    std::uint64_t seen = 0;
    std::uint64_t distinct_past = 0;  // kept past the first kRunsKeptWhole
    std::uint64_t left_out = 0;
  };

  bool keep_run(const Json& run) {
    Runs& runs = runs_.back();
    std::string signature = run_signature(run);
    const bool known = std::find(runs.kept.begin(), runs.kept.end(), signature) != runs.kept.end();
    if (runs.seen++ < kRunsKeptWhole) {
      if (!known) runs.kept.push_back(std::move(signature));
      return true;
    }
    if (!known && runs.distinct_past < kDistinctRunsKeptPast) {
      ++runs.distinct_past;
      runs.kept.push_back(std::move(signature));
      return true;
    }
    ++runs.left_out;
    return false;
  }

  std::map<int, std::string> keys_;        // the last key at each depth
  std::vector<Runs> runs_;                 // the runs arrays open, outermost first
  std::map<int, std::uint64_t> left_out_;  // of the point objects whose runs have ended
};

}  // namespace

Json parse_thinned_report(const std::string& text) {
  Thinning thinning;
  return Json::parse(text, std::ref(thinning));
}

Json parse_thinned_report(std::FILE* file) {
  Thinning thinning;
  return Json::parse(file, std::ref(thinning));
}

}  // namespace velnor::fleet
