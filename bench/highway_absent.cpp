// SPDX-License-Identifier: Apache-2.0
#include "peers.h"

namespace velnor::bench {

std::vector<Contender> highway_contenders() { return {}; }

}  // namespace velnor::bench
