// SPDX-License-Identifier: Apache-2.0
#include "gather.h"

#include <mpi.h>

#include <algorithm>
#include <limits>
#include <thread>

namespace velnor::fleet {
namespace {

// Carries text from every rank to rank 0 and one status back, all over MPI_COMM_WORLD. Host names
// and the status travel by collectives, which all ranks must enter in the same order. Records
// travel by point-to-point messages: each sender gives its size, then its bytes in pieces, and
// rank 0 keeps at most one receive open per sender, so a slow rank holds up no other. Both ends
// cut a record with the same function, so the piece lengths agree without being sent. Records and
// the status are waited for by polling with sleeps.
constexpr int kSizeTag = 1;
constexpr int kBytesTag = 2;
// A record travels in pieces small enough for MPI's int counts.
constexpr std::uint64_t kPieceBytes = std::uint64_t{1} << 30;
// Between polls: short beside any run, long enough that a waiting rank uses no processor.
constexpr auto kPollInterval = std::chrono::milliseconds(1);

// The minimum is taken in 64 bits, so the cast cannot overflow. A record of 2.5 GiB goes as pieces
// of 1, 1 and 0.5 GiB.
int piece_size(std::uint64_t remaining) {
  return static_cast<int>(std::min(remaining, kPieceBytes));
}

// Waits for a request by polling, sleeping between polls: Open MPI's blocking calls spin.
void wait_quietly(MPI_Request& request) {
  int done = 0;
  // Tested once before any sleep, so a request that is already complete costs no wait.
  MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  while (done == 0) {
    std::this_thread::sleep_for(kPollInterval);
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  }
}

// One rank's record on its way to rank 0.
struct Incoming {
  std::uint64_t size = 0;
  // Counts bytes whose receive has been posted, not those that have arrived: it reaches size while
  // the last piece is still on its way.
  std::uint64_t received = 0;
  // Tells a rank's first completion, its size, from the later ones, its pieces.
  bool size_known = false;
  std::string bytes;
};

}  // namespace

std::vector<std::string> gather_host_names(const std::string& mine, int rank, int ranks) {
  int length = static_cast<int>(mine.size());
  // Stays empty on the other ranks, where MPI ignores the receive arguments; the loops below then
  // do nothing and the result is empty.
  std::vector<int> lengths(rank == 0 ? static_cast<std::size_t>(ranks) : 0);
  MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  std::vector<int> offsets(lengths.size());
  std::string all;
  if (rank == 0) {
    for (std::size_t r = 0; r < lengths.size(); ++r) {
      // Lengths 2, 3 and 1 give offsets 0, 2 and 5, and a buffer of 6 characters.
      offsets[r] = static_cast<int>(all.size());
      all.resize(all.size() + static_cast<std::size_t>(lengths[r]));
    }
  }
  MPI_Gatherv(mine.data(), length, MPI_CHAR, all.data(), lengths.data(), offsets.data(), MPI_CHAR,
              0, MPI_COMM_WORLD);
  std::vector<std::string> names;
  for (std::size_t r = 0; r < lengths.size(); ++r) {
    names.push_back(
        all.substr(static_cast<std::size_t>(offsets[r]), static_cast<std::size_t>(lengths[r])));
  }
  return names;
}

void send_record(const std::string& record) {
  std::uint64_t size = record.size();
  MPI_Request request;
  MPI_Isend(&size, 1, MPI_UINT64_T, 0, kSizeTag, MPI_COMM_WORLD, &request);
  // MPI may read size until the send completes, so it must not change or go out of scope before
  // then. An empty record ends here, with no piece sent.
  wait_quietly(request);
  for (std::uint64_t sent = 0; sent < size;) {
    const int piece = piece_size(size - sent);
    MPI_Isend(record.data() + sent, piece, MPI_CHAR, 0, kBytesTag, MPI_COMM_WORLD, &request);
    wait_quietly(request);
    sent += static_cast<std::uint64_t>(piece);
  }
}

Gathered receive_records(std::string own, std::int32_t ranks, Deadline deadline,
                         const volatile std::sig_atomic_t* stop) {
  Gathered gathered;
  gathered.records.resize(static_cast<std::size_t>(ranks));
  gathered.records[0] = std::move(own);
  const std::size_t others = static_cast<std::size_t>(ranks - 1);
  // Sized once and not grown while receives are open, since MPI writes straight into these
  // elements. Element i belongs to rank i + 1.
  std::vector<Incoming> incoming(others);
  std::vector<MPI_Request> requests(others, MPI_REQUEST_NULL);
  for (std::size_t i = 0; i < others; ++i) {
    MPI_Irecv(&incoming[i].size, 1, MPI_UINT64_T, static_cast<int>(i + 1), kSizeTag, MPI_COMM_WORLD,
              &requests[i]);
  }
  // Posts the receive of a record's next piece, or finishes it.
  const auto receive_next = [&](std::size_t i) {
    Incoming& in = incoming[i];
    // Reached at once for an empty record, otherwise when the last piece has arrived. Only whole
    // records are added to the byte count.
    if (in.received == in.size) {
      gathered.bytes += in.size;
      gathered.records[i + 1] = std::move(in.bytes);
      return;
    }
    const int piece = piece_size(in.size - in.received);
    MPI_Irecv(in.bytes.data() + in.received, piece, MPI_CHAR, static_cast<int>(i + 1), kBytesTag,
              MPI_COMM_WORLD, &requests[i]);
    in.received += static_cast<std::uint64_t>(piece);
  };
  std::vector<int> done(others);
  std::size_t pending = others;
  while (pending > 0) {
    int count = 0;
    MPI_Testsome(static_cast<int>(others), requests.data(), &count, done.data(),
                 MPI_STATUSES_IGNORE);
    // MPI_Testsome reports this when no request in the array is active, so polling on would bring
    // nothing.
    if (count == MPI_UNDEFINED) break;
    for (int k = 0; k < count; ++k) {
      const std::size_t i = static_cast<std::size_t>(done[static_cast<std::size_t>(k)]);
      Incoming& in = incoming[i];
      if (!in.size_known) {
        in.size_known = true;
        in.bytes.resize(in.size);
      }
      receive_next(i);
      // A rank with pieces still to come has no record yet, so pending falls once per rank. An
      // empty record counts too, as the optional then holds an empty string.
      if (gathered.records[i + 1]) --pending;
    }
    if (pending == 0) break;
    if (count == 0) {
      // Stopped only once a poll finds nothing more: what has already come is kept.
      if (stop != nullptr && *stop != 0) {
        gathered.stopped = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(kPollInterval);
    }
  }
  // A rank whose record came only in part is listed here as well.
  for (std::size_t i = 0; i < others; ++i) {
    if (!gathered.records[i + 1]) gathered.silent.push_back(static_cast<std::int32_t>(i + 1));
  }
  return gathered;
}

// The parameter itself is the buffer: rank 0's value is sent and every other rank's is
// overwritten, so what those pass in does not matter.
int broadcast_status(int status) {
  MPI_Request request;
  MPI_Ibcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD, &request);
  wait_quietly(request);
  return status;
}

}  // namespace velnor::fleet
