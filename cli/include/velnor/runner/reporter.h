// SPDX-License-Identifier: Apache-2.0
#pragma once

// How every report is written, the runner's and the fleet's: a reporter is told once what the
// report is about, then given each finished part as the work finishes it, then ended. The
// statistics of a part are computed before any reporter sees it, so that every format shows the
// same figures; a reporter only writes them. A format is one implementation of the interface.

namespace velnor::cli {

template <class Context, class Part>
class Reporter {
 public:
  virtual ~Reporter() = default;

  // Receives what the report is about, before any part.
  virtual void begin(const Context& context) = 0;

  // Receives one finished part; what it refers to lasts for the call only, so a reporter that
  // writes the part later keeps a copy of what it needs.
  virtual void add(const Part& part) = 0;

  // Writes what remains, once every part is given.
  virtual void end() = 0;
};

// Makes one callable of several, for std::visit over a report's parts: each reporter handles the
// parts it shows, and a generic lambda passes over the rest.
template <class... Handlers>
struct PartHandlers : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
PartHandlers(Handlers...) -> PartHandlers<Handlers...>;

}  // namespace velnor::cli
