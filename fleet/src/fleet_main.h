// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "local_work.h"

namespace velnor::fleet {

// The whole of velnor-fleet: --merge without MPI, or the work on every rank of an MPI job and
// the fleet's report from rank 0. Returns the exit status of this process.
int run_fleet(int argc, char** argv, const Work& work);

}  // namespace velnor::fleet
