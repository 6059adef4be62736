// SPDX-License-Identifier: Apache-2.0
// Ctrl-C against the line on the terminal, in a child process that the signal ends.

#include "terminal/interrupt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <streambuf>
#include <thread>

#include "terminal/progress_line.h"

namespace velnor::cli {
namespace {

// Standard error, where SIGINT comes as soon as the first bytes of the line are written and the
// drawing thread is then held up a moment: as when the user, or a test on the terminal's other
// side, sees the line and presses Ctrl-C while a loaded machine has the drawing thread wait.
class InterruptedAtTheFirstWrite : public std::streambuf {
 protected:
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    const ssize_t written = write(STDERR_FILENO, text, static_cast<std::size_t>(size));
    if (!interrupted_) {
      interrupted_ = true;
      kill(getpid(), SIGINT);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return written;
  }
  int_type overflow(int_type c) override {
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

 private:
  bool interrupted_ = false;
};

TEST(InterruptDeathTest, CtrlCAsTheProgressLineIsDrawnErasesItAfterItsLastByte) {
  EXPECT_EXIT(
      {
        std::signal(SIGINT, SIG_DFL);  // a shell may have started the tests with it ignored
        exit_at_once_on_interrupt();
        InterruptedAtTheFirstWrite terminal;
        std::ostream err(&terminal);
        const ProgressLine line(err);
        for (;;) pause();
      },
      testing::KilledBySignal(SIGINT), "\rvelnor-bench: run [^\r]*\x1b\\[K\r\x1b\\[K$");
}

}  // namespace
}  // namespace velnor::cli
