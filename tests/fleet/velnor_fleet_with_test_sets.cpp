// SPDX-License-Identifier: Apache-2.0
// velnor-fleet whose ranks can be made to go wrong, for the tests: an environment variable,
// given to one rank by mpirun's -x, picks a test-only kernel set, a storage failure, or a stall.
//   VELNOR_FLEET_TEST_SET=bitflip|slow      run the work on that set
//   VELNOR_FLEET_TEST_FAIL_SIZE=BYTES       fail every allocation of exactly that size
//   VELNOR_FLEET_TEST_STALL_SECONDS=S       sleep that long before the work, saying so on stderr
// A launcher that gives every rank the same environment (srun) reaches one host through a value
// of HOST:VALUE pairs, such as VELNOR_FLEET_TEST_SET=node02:bitflip,node03:slow: each rank takes
// the value of its own host name, and none where its host is not named.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "failing_allocation.h"
#include "fleet_main.h"
#include "fleet_test_kernel_sets.h"
#include "velnor/runner/runner.h"

namespace velnor::fleet {
namespace {

std::string this_host_name() {
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

std::string variable(const char* name) {
  const char* found = std::getenv(name);
  const std::string value = found == nullptr ? std::string() : std::string(found);
  if (value.find(':') == std::string::npos) return value;
  const std::string host = this_host_name();
  std::string_view pairs = value;
  while (!pairs.empty()) {
    const std::string_view pair = pairs.substr(0, pairs.find(','));
    pairs.remove_prefix(std::min(pairs.size(), pair.size() + 1));
    const std::size_t colon = pair.find(':');
    if (colon != std::string_view::npos && pair.substr(0, colon) == host) {
      return std::string(pair.substr(colon + 1));
    }
  }
  return {};
}

// velnor-bench's work on a kernel set that only this program has.
int run_on_set(const KernelSet& set, std::vector<std::string> command_line, std::ostream& out,
               std::ostream& err) {
  command_line.insert(command_line.end(), {"--kernels", std::string(set.name)});
  std::vector<const char*> argv;
  for (const std::string& argument : command_line) argv.push_back(argument.c_str());
  const KernelSet* const extra_sets[] = {&set};
  return cli::run_cli(static_cast<int>(argv.size()), argv.data(), out, err, false, extra_sets);
}

int test_work(const std::vector<std::string>& command_line, std::ostream& out, std::ostream& err) {
  if (const std::string stall = variable("VELNOR_FLEET_TEST_STALL_SECONDS"); !stall.empty()) {
    // Said where the launcher gathers it, so that a test knows the rank is past MPI's start.
    std::cerr << "velnor-fleet-with-test-sets: stalling for " << stall << " s" << std::endl;
    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(stall)));
  }
  if (const std::string size = variable("VELNOR_FLEET_TEST_FAIL_SIZE"); !size.empty()) {
    const testing::AllocationWatch watch({.fail_size = std::stoul(size)});
    return run_bench_in_process(command_line, out, err);
  }
  const std::string set = variable("VELNOR_FLEET_TEST_SET");
  if (set == "bitflip") return run_on_set(testing::bit_flip_kernel_set(), command_line, out, err);
  if (set == "slow") return run_on_set(testing::slow_kernel_set(), command_line, out, err);
  if (!set.empty()) {
    err << "velnor-fleet-with-test-sets: no test set '" << set << "'\n";
    return 2;
  }
  return run_bench_in_process(command_line, out, err);
}

}  // namespace
}  // namespace velnor::fleet

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  return velnor::fleet::run_fleet(argc, argv, velnor::fleet::test_work);
}
