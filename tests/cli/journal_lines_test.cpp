// SPDX-License-Identifier: Apache-2.0
// Text for the journal: every line given its priority, the faults and the verdict theirs, and
// the text otherwise the same; which stream systemd connected to the journal.

#include "journal/journal_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "journal/journal_stream.h"
#include "report/formats.h"

namespace velnor::cli {
namespace {

// Writes through JournalLines into a string.
class JournalText {
 public:
  JournalText() : lines_(text_.rdbuf()), out_(&lines_) {}
  std::ostream& out() { return out_; }
  std::string str() {
    // Flushes first, so that nothing still held on the way through lines_ is absent from the copy.
    out_.flush();
    return text_.str();
  }

 private:
  // The members are constructed in this order, and each needs the one before it: lines_ takes the
  // buffer of text_, and out_ writes to lines_.
  std::ostringstream text_;
  JournalLines lines_;
  std::ostream out_;
};

TEST(JournalLines, EachLineHasItsPriorityOrInformation) {
  JournalText journal;
  // A priority lasts for one line: the empty line after the fault is back at 6.
  journal.out() << "plain\n" << journal_priority(Priority::error) << "a fault\n\n";
  // A priority that arrives in the middle of a line cannot change the prefix already written, so
  // it goes to the next line: "half a line" has 6 and "the next" has 5.
  journal.out() << "half " << journal_priority(Priority::notice) << "a line\nthe next\n";
  // A line that brings its own prefix does not get a second one.
  journal.out() << "<3>said already\n";
  // A single character and its newline arrive in separate writes, yet the line must get one
  // prefix.
  journal.out().put('x');
  journal.out() << '\n';
  EXPECT_EQ(journal.str(),
            "<6>plain\n<3>a fault\n<6>\n<6>half a line\n<5>the next\n<3>said already\n<6>x\n");
  // On an ordinary stream the priority writes nothing, so the same report code serves both kinds
  // of output.
  std::ostringstream plain;
  plain << journal_priority(Priority::error) << "a fault\n";
  EXPECT_EQ(plain.str(), "a fault\n");
  EXPECT_FALSE(goes_to_journal(plain));
  EXPECT_TRUE(goes_to_journal(journal.out()));
}

// A check's text report of two CPUs, one slow, with the verdict given.
void write_check(std::ostream& out, bool mismatch, bool interrupted) {
  std::vector<WorkerReport> workers(2);
  for (std::int32_t cpu = 0; cpu < 2; ++cpu) {
    workers[static_cast<std::size_t>(cpu)].places = {{.cpu = cpu, .core = cpu, .package = 0}};
    workers[static_cast<std::size_t>(cpu)].solves = 4;
  }
  workers[1].slow = true;
  workers[1].relative_rate = 0.5;
  if (mismatch) {
    MismatchRecord record;
    record.point.order = 50;
    record.point.kernels = find_kernel_set("reference");
    record.mismatch.expected_bits = 1;
    record.mismatch.differing_elements = 1;
    workers[1].mismatches = 1;
    workers[1].mismatch_details = {record};
  }
  // The verdict is worked out from the workers, so the mismatch has to be in them by now. The
  // error counters do not come from the workers and are added afterwards.
  CheckVerdict verdict = check_verdict(workers, interrupted, 1.0);
  verdict.error_counters = {true, false, {{"mc0 ce_count", 3, 5}}};
  const std::unique_ptr<RunnerReporter> reporter = make_check_text_reporter(out);
  reporter->begin({.run = {}, .points = {}});
  for (const WorkerReport& worker : workers) reporter->add(WorkerDone{worker});
  reporter->add(CheckDone{verdict});
  reporter->end();
}

TEST(JournalLines, TheCheckReportIsTheSameTextWithItsLinesPriorities) {
  // A mismatch puts the verdict at 3 even when the run was interrupted, an interruption alone at
  // 4, and neither at 5, although CPU 1 is slow in all four cases.
  const struct {
    bool mismatch;
    bool interrupted;
    const char* verdict;
  } cases[] = {
      {false, false, "<5>"}, {true, false, "<3>"}, {false, true, "<4>"}, {true, true, "<3>"}};
  for (const auto& c : cases) {
    std::ostringstream plain;
    write_check(plain, c.mismatch, c.interrupted);
    JournalText journal;
    write_check(journal.out(), c.mismatch, c.interrupted);
    const std::string text = journal.str();
    // Strips a prefix only at the start of a line and puts the newline back through $1:
    // "<6>a\n<3>b" becomes "a\nb".
    EXPECT_EQ(std::regex_replace(text, std::regex("(^|\n)<[0-9]>"), "$1"), plain.str()) << text;
    // With no '<' in the plain report, the expression above cannot have removed any of the
    // report's own text.
    EXPECT_EQ(plain.str().find('<'), std::string::npos) << plain.str();
    // The search starts before the final newline, so it finds the one that ends the line before
    // the last. In "<6>a\n<5>b\n", of 10 characters, it starts at 8, finds 4, and the last line
    // begins at 5.
    const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_TRUE(last.starts_with(c.verdict)) << text;
    EXPECT_NE(text.find("\n<4>slow: CPU 1 (core 1)"), std::string::npos) << text;
    EXPECT_NE(text.find("\n<4>error counters: memory (EDAC) counts changed"), std::string::npos);
    // A mismatch is at error as an entry of its own; the report's line is information.
    EXPECT_EQ(text.find("\n<6>mismatch: CPU 1 ") != std::string::npos, c.mismatch) << text;
  }
}

TEST(JournalStream, IsTheDescriptorJournalStreamNames) {
  // An array and not a pointer to a literal, because mkstemp writes the chosen name over the X's.
  char name[] = "/tmp/velnor-journal-stream-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  struct stat status {};
  ASSERT_EQ(fstat(fd, &status), 0);
  const std::string device = std::to_string(status.st_dev);
  const std::string inode = std::to_string(status.st_ino);
  const char* before = std::getenv("JOURNAL_STREAM");
  // Copied now, because the setenv calls below may invalidate what getenv returned; afterwards
  // before only tells whether the variable was set.
  const std::string saved = before != nullptr ? before : "";
  const struct {
    std::string value;
    bool journal;
  } cases[] = {{device + ":" + inode, true},
               {device + ":" + inode + "0", false},
               {device + ":" + inode + "x", false},
               {device + inode, false},
               {":" + inode, false},
               {"", false}};
  for (const auto& c : cases) {
    setenv("JOURNAL_STREAM", c.value.c_str(), 1);
    EXPECT_EQ(is_journal_stream(fd), c.journal) << c.value;
  }
  setenv("JOURNAL_STREAM", (device + ":" + inode).c_str(), 1);
  // The variable names the file exactly, but this descriptor is the directory, which has another
  // inode.
  const int other = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_FALSE(is_journal_stream(other));
  unsetenv("JOURNAL_STREAM");
  EXPECT_FALSE(is_journal_stream(fd));
  if (before != nullptr) setenv("JOURNAL_STREAM", saved.c_str(), 1);
  close(other);
  close(fd);
  unlink(name);
}

}  // namespace
}  // namespace velnor::cli
