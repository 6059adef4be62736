// SPDX-License-Identifier: Apache-2.0
#include "report/identity_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "report/number_text.h"

namespace velnor::cli {
namespace {

// "0-7, 9, 12-13": CPU numbers in increasing order, as ranges.
std::string cpu_ranges(const std::vector<std::int32_t>& cpus) {
  std::string text;
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    // The range grows while the next number is one higher: for 0, 1, 2, 5 last goes from 0 to 2,
    // which gives "0-2", and the 5 starts a range of its own.
    std::size_t last = i;
    while (last + 1 < cpus.size() && cpus[last + 1] == cpus[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    text += std::to_string(cpus[i]);
    if (last > i) {
      text += '-';
      text += std::to_string(cpus[last]);
    }
    // The loop's ++i then steps to the first number after the range.
    i = last;
  }
  return text;
}

// "on CPU 2", "on CPUs 0-7, 9".
std::string on_cpus(const std::vector<std::int32_t>& cpus) {
  return (cpus.size() == 1 ? "on CPU " : "on CPUs ") + cpu_ranges(cpus);
}

// One field of every CPU's identity, as identity_line says it; empty when no CPU has it.
template <typename Value, typename Field, typename Show>
std::string agreed_or_per_cpu(const std::vector<CpuIdentity>& identities, const char* name,
                              Field field, Show show) {
  std::vector<std::pair<Value, std::vector<std::int32_t>>> groups;
  // CPUs whose identity has no value for the field, kept apart from the groups so that a missing
  // value is not taken for a differing one.
  std::vector<std::int32_t> lacking;
  for (const CpuIdentity& identity : identities) {
    const std::optional<Value> value = field(identity);
    if (!value) {
      lacking.push_back(identity.cpu);
      continue;
    }
    // A linear search keeps the groups in the order their values first appear. Each group's CPUs
    // keep the order of identities, so the ranges come out joined only if identities is in
    // increasing CPU order.
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&value](const auto& g) { return g.first == *value; });
    if (group == groups.end()) group = groups.insert(groups.end(), {*value, {}});
    group->second.push_back(identity.cpu);
  }
  // Also taken when identities is empty; the caller then supplies its own "not exposed" wording.
  if (groups.empty()) return {};
  std::string text = name;
  // The CPUs are left out only when every one has the same value. One value that CPU 4 lacks goes
  // on to the loop below and reads "family 26 on CPUs 0-3, not exposed on CPU 4".
  if (groups.size() == 1 && lacking.empty()) return text + " " + show(groups.front().first);
  if (groups.size() > 1) text += " differs:";
  for (std::size_t g = 0; g < groups.size(); ++g) {
    text += g == 0 ? " " : ", ";
    text += show(groups[g].first);
    text += ' ';
    text += on_cpus(groups[g].second);
  }
  if (!lacking.empty()) {
    text += ", not exposed ";
    text += on_cpus(lacking);
  }
  return text;
}

// Gives the template one function of a fixed type to deduce Show from; std::to_string is
// overloaded and cannot be passed by name alone.
std::string number(std::int32_t value) { return std::to_string(value); }

}  // namespace

std::string identity_line(const std::vector<CpuIdentity>& identities) {
  std::vector<std::string> parts;
  for (std::string part :
       {agreed_or_per_cpu<std::int32_t>(
            identities, "family", [](const CpuIdentity& i) { return i.family; }, number),
        agreed_or_per_cpu<std::int32_t>(
            identities, "model", [](const CpuIdentity& i) { return i.model; }, number),
        agreed_or_per_cpu<std::int32_t>(
            identities, "stepping", [](const CpuIdentity& i) { return i.stepping; }, number),
        agreed_or_per_cpu<std::uint64_t>(
            identities, "microcode", [](const CpuIdentity& i) { return i.microcode; }, hex_text)}) {
    // An initializer list's elements are const, so the move takes from the loop's own copy.
    // Dropping empty parts keeps stray commas out of the line.
    if (!part.empty()) parts.push_back(std::move(part));
  }
  std::string text = "processors: ";
  if (parts.empty()) text += "family, model, stepping and microcode not exposed here";
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (p > 0) text += ", ";
    text += parts[p];
  }
  // PPIN stays out of parts because it has its own fallback: it can be missing while the other
  // fields are known.
  const std::string ppin = agreed_or_per_cpu<std::uint64_t>(
      identities, "PPIN", [](const CpuIdentity& i) { return i.ppin; }, hex_text);
  return text + "; " + (ppin.empty() ? "PPIN not exposed here" : ppin);
}

}  // namespace velnor::cli
