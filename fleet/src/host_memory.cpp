// SPDX-License-Identifier: Apache-2.0
#include "host_memory.h"

#include <mpi.h>

#include "velnor/runner/machine.h"
#include "velnor/runner/memory_need.h"

namespace velnor::fleet {

std::optional<std::string> host_memory_refusal(std::uint64_t needed) {
  // The ranks that share this host's memory, as the launcher placed them.
  MPI_Comm host = MPI_COMM_NULL;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &host);
  int ranks_here = 1;
  int place = 0;
  MPI_Comm_size(host, &ranks_here);
  MPI_Comm_rank(host, &place);
  unsigned long long together = 0;
  unsigned long long mine = needed;
  MPI_Allreduce(&mine, &together, 1, MPI_UNSIGNED_LONG_LONG, MPI_SUM, host);
  // The host's first rank reads what is left, so that all of them judge by the same figure.
  const std::optional<cli::MemoryLeft> left = place == 0 ? cli::memory_left_to_all() : std::nullopt;
  unsigned long long left_bytes = left ? left->bytes : 0;
  int known = left ? 1 : 0;
  std::string what = left ? left->what : std::string();
  int what_size = static_cast<int>(what.size());
  MPI_Bcast(&known, 1, MPI_INT, 0, host);
  MPI_Bcast(&left_bytes, 1, MPI_UNSIGNED_LONG_LONG, 0, host);
  MPI_Bcast(&what_size, 1, MPI_INT, 0, host);
  what.resize(static_cast<std::size_t>(what_size));
  MPI_Bcast(what.data(), what_size, MPI_CHAR, 0, host);
  MPI_Comm_free(&host);
  // One rank alone is judged by velnor-bench itself, with its own words.
  if (ranks_here < 2 || known == 0 || together <= left_bytes) return std::nullopt;
  const cli::GigabyteFigures figures = cli::gigabytes_apart(together, left_bytes);
  return "velnor-fleet: the " + std::to_string(ranks_here) + " ranks on this host need " +
         figures.needed + " GB together, more than the " + figures.available + " GB " + what;
}

}  // namespace velnor::fleet
