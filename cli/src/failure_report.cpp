// SPDX-License-Identifier: Apache-2.0
#include "failure_report.h"

#include <new>
#include <string>
#include <system_error>

#include "journal/journal_lines.h"
#include "machine/process_limit.h"
#include "velnor/runner/exit_status.h"
#include "velnor/thread_start_failure.h"

namespace velnor::cli {

int report_failure(std::ostream& err, const std::exception_ptr& failure) {
  // Memory may run out anywhere, in the options and the report as in a run; the message is the
  // run's own, whichever allocation failed.
  try {
    std::rethrow_exception(failure);
  } catch (const ThreadStartFailure& threads) {
    err << journal_priority(Priority::error) << "velnor-bench: the system started only "
        << threads.started() << " of the " << threads.requested() << " threads asked for ("
        << threads.code().message() << process_limit_text() << ")\n";
  } catch (const std::system_error& error) {
    err << journal_priority(Priority::error) << "velnor-bench: " << error.code().message() << '\n';
  } catch (const std::bad_alloc&) {
    err << journal_priority(Priority::error) << "velnor-bench: bad allocation\n";
  }
  return kExitRunFailed;
}

}  // namespace velnor::cli
