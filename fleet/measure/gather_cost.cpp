// SPDX-License-Identifier: Apache-2.0
// Times velnor-fleet's gather alone: every rank sends a record of the given size to rank 0, all
// starting together after a barrier, so that no rank's own work is in the time. Rank 0 prints
// the ranks, the bytes per record, the median, minimum and maximum seconds of the repeats, its
// peak resident memory and the files it holds open (a socket per peer over TCP).
//   mpirun -np 15 velnor-fleet-gather-cost BYTES [REPEATS]

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gather.h"

namespace {

// The kernel's figure for this process, "VmHWM" (peak resident) in KiB, or -1.
long status_kib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string name;
  long value = -1;
  while (status >> name) {
    if (name == key + ":" && status >> value) return value;
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

long open_files() {
  std::error_code error;
  long count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int rank = 0;
  int ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  const std::size_t bytes = argc > 1 ? std::stoul(argv[1]) : 4096;
  const int repeats = argc > 2 ? std::stoi(argv[2]) : 21;
  const std::string record(bytes, 'x');
  std::vector<double> seconds;
  for (int i = 0; i < repeats; ++i) {
    MPI_Barrier(MPI_COMM_WORLD);
    if (rank != 0) {
      velnor::fleet::send_record(record);
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    const velnor::fleet::Gathered gathered =
        velnor::fleet::receive_records(record, ranks, start + std::chrono::seconds(60));
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!gathered.silent.empty()) std::fprintf(stderr, "gather-cost: a rank was silent\n");
  }
  if (rank == 0) {
    std::sort(seconds.begin(), seconds.end());
    std::printf("ranks %d bytes %zu median %.6f min %.6f max %.6f s peak %ld KiB files %ld\n",
                ranks, bytes, seconds[seconds.size() / 2], seconds.front(), seconds.back(),
                status_kib("VmHWM"), open_files());
  }
  MPI_Finalize();
  return 0;
}
