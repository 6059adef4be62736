// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>

#include "runtime_directory.h"

namespace velnor::platform::detail {

// Fills in, for the toolkit, what a start outside a full desktop session lacks, so that the
// program leaves nothing behind: without a runtime directory Qt makes /tmp/runtime-<user> and
// keeps it (it looks there for a sandbox's marker as it picks its platform theme, and may look
// again later), and without a session bus D-Bus launches a bus daemon that outlives the program.
// Holds a private runtime directory and a disabled bus address for its lifetime, in this
// process's environment only, and takes both back when it ends. First removes the runtime
// directories that earlier starts of this user could not.
class SessionStandIns {
 public:
  SessionStandIns();
  ~SessionStandIns();
  SessionStandIns(const SessionStandIns&) = delete;
  SessionStandIns& operator=(const SessionStandIns&) = delete;

 private:
  std::unique_ptr<RuntimeDirectory> runtime_dir_;
  bool bus_disabled_ = false;
};

}  // namespace velnor::platform::detail
