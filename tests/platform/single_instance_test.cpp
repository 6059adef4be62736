// SPDX-License-Identifier: Apache-2.0
#include "single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include "child_group.h"

namespace velnor::platform::detail {
namespace {

using velnor::testing::ChildGroup;

QString unique_name(const char* test) {
  return QStringLiteral("velnor-test-%1-%2").arg(getpid()).arg(QLatin1String(test));
}

// A few tries close together: the behaviour of the real timing, in milliseconds.
constexpr ClaimTiming kQuickTiming{4, std::chrono::milliseconds(50)};
// For a start that is to be answered: it returns at the answer, so the time only bounds how long
// a loaded machine, or a sanitizer, may keep the first instance's event loop from answering.
constexpr ClaimTiming kPatientTiming{5, std::chrono::seconds(2)};

// Runs claim() of a second instance on its own thread while this one serves the first.
SingleInstance::Outcome claim_from_second_start(const QString& name,
                                                ClaimTiming timing = kPatientTiming) {
  std::atomic<bool> done = false;
  SingleInstance::Outcome outcome = SingleInstance::Outcome::kFirst;
  std::thread second([&] {
    SingleInstance instance(
        name, [] { return true; }, timing);
    outcome = instance.claim();
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  second.join();
  return outcome;
}

TEST(SingleInstance, ASecondStartHasTheFirstRaiseItsWindow) {
  const QString name = unique_name("raise");
  int raised = 0;
  SingleInstance first(name, [&] {
    ++raised;
    return true;
  });
  ASSERT_EQ(first.claim(), SingleInstance::Outcome::kFirst);
  EXPECT_EQ(claim_from_second_start(name), SingleInstance::Outcome::kHandedOver);
  EXPECT_EQ(raised, 1);
}

TEST(SingleInstance, ASecondStartAsksEachTryAndRunsAloneWhenTheFirstHasNoWindow) {
  const QString name = unique_name("alone");
  int asked = 0;
  SingleInstance first(name, [&] {
    ++asked;
    return false;
  });
  ASSERT_EQ(first.claim(), SingleInstance::Outcome::kFirst);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(claim_from_second_start(name, kQuickTiming), SingleInstance::Outcome::kAlone);
  // A no-window answer makes it ask again; how many tries fit before the deadline depends on
  // how soon a loaded machine lets the first instance answer, so only the bounds are certain.
  EXPECT_GE(asked, 2);
  EXPECT_LE(asked, kQuickTiming.tries);
  // The tries are spread over the interval, not made at once.
  EXPECT_GE(clock.elapsed(), (kQuickTiming.tries - 1) * kQuickTiming.interval.count());
}

// The address of an abstract socket: a zero byte, then the name.
struct AbstractAddress {
  explicit AbstractAddress(const QString& name) {
    const QByteArray bytes = name.toUtf8();
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                    static_cast<std::size_t>(bytes.size()));
  }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&address); }

  sockaddr_un address{};
  socklen_t length = 0;
};

// The connections a listener has taken and nobody accepted, each accepted and closed now.
int pending_connections(int listener) {
  int count = 0;
  pollfd ready{listener, POLLIN, 0};
  while (poll(&ready, 1, 0) == 1) {
    const int caller = accept(listener, nullptr, nullptr);
    if (caller < 0) break;
    close(caller);
    ++count;
  }
  return count;
}

TEST(SingleInstance, AListenerThatNeverAnswersHoldsAStartNoLongerThanTheTiming) {
  // A stopped instance: the system still takes connections for it, and nothing answers them.
  const QString name = unique_name("stopped");
  AbstractAddress address(name);
  const int stopped = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(stopped, address.get(), address.length), 0);
  ASSERT_EQ(listen(stopped, 64), 0);

  const ClaimTiming timing{4, std::chrono::milliseconds(100)};
  SingleInstance start(
      name, [] { return true; }, timing);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(start.claim(), SingleInstance::Outcome::kAlone);
  const qint64 waited = clock.elapsed();
  const int asked = pending_connections(stopped);
  close(stopped);

  EXPECT_GE(waited, timing.tries * timing.interval.count() - 10)
      << "gave up before the timing was over";
  // Each try waits out its reply and then the interval: a start that waited for every try would
  // make all four; one held to tries × interval in all runs out of time before its last, and a
  // loaded machine can only make it fewer.
  EXPECT_GE(asked, 1);
  EXPECT_LT(asked, timing.tries) << "the whole wait is not bounded";
}

TEST(SingleInstance, AStartBesideAStoppedInstanceTakesTheNameOnceItIsGoneAndAnswersTheNext) {
  const QString name = unique_name("takeover");
  AbstractAddress address(name);
  const int stopped = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(stopped, address.get(), address.length), 0);
  ASSERT_EQ(listen(stopped, 64), 0);
  int raised = 0;
  SingleInstance start(
      name,
      [&] {
        ++raised;
        return true;
      },
      kQuickTiming);
  ASSERT_EQ(start.claim(), SingleInstance::Outcome::kAlone);
  start.take_name_when_free();

  close(stopped);  // the stopped instance ends
  ASSERT_TRUE(QTest::qWaitFor([&] { return start.is_listening(); }, 10000))
      << "the start never took the name";
  EXPECT_EQ(claim_from_second_start(name), SingleInstance::Outcome::kHandedOver);
  EXPECT_EQ(raised, 1);
}

struct TakeOverCase {
  const char* what;
  ClaimTiming timing;
  bool holder;  // a stopped holder that ends after the start began to wait
};

TEST(SingleInstance, AWaitingStartTakesTheNameAtTheHoldersEndOrAtItsNextTry) {
  const TakeOverCase cases[] = {
      {"the holder's end, an hour before the next try", {5, std::chrono::hours(1)}, true},
      {"the next try, with no holder to watch", kQuickTiming, false},
  };
  for (const TakeOverCase& c : cases) {
    const QString name = unique_name("waiting");
    AbstractAddress address(name);
    const int stopped = socket(AF_UNIX, SOCK_STREAM, 0);
    if (c.holder) {
      ASSERT_EQ(bind(stopped, address.get(), address.length), 0) << c.what;
      ASSERT_EQ(listen(stopped, 64), 0) << c.what;
    }
    SingleInstance start(
        name, [] { return true; }, c.timing);
    start.take_name_when_free();
    close(stopped);
    EXPECT_TRUE(QTest::qWaitFor([&] { return start.is_listening(); }, 10000)) << c.what;
  }
}

constexpr uid_t kOtherUser = 65534;

// Connects to an abstract socket as a plain client, optionally as another user, asks for the
// window and reports through its exit status whether the instance raised it: 1 raised, 0 not.
ChildGroup ask_from_child(const QString& name, bool as_other_user) {
  AbstractAddress address(name);
  ChildGroup child = ChildGroup::fork_child();
  if (!child.in_child()) return child;
  if (as_other_user && setuid(kOtherUser) != 0) _exit(2);
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // a change of user clears it
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (connect(fd, address.get(), address.length) != 0) _exit(3);
  if (write(fd, "raise\n", 6) != 6) _exit(4);
  pollfd ready{fd, POLLIN, 0};
  char reply[16] = {};
  if (poll(&ready, 1, 3000) == 1 && read(fd, reply, sizeof reply - 1) > 0) {
    _exit(std::strncmp(reply, "raised\n", 7) == 0 ? 1 : 0);
  }
  _exit(0);
}

int wait_serving(ChildGroup child) {
  while (child.started() && !child.has_ended()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  const int status = child.wait();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, ARequestWhoseStartHasGivenUpRaisesNothing) {
  const QString name = unique_name("given-up");
  int raised = 0;
  SingleInstance first(name, [&] {
    ++raised;
    return true;
  });
  ASSERT_EQ(first.claim(), SingleInstance::Outcome::kFirst);
  // As the tries of a start that waited on this instance while it was stopped: asked, then gone.
  AbstractAddress address(name);
  const int gone = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(connect(gone, address.get(), address.length), 0);
  ASSERT_EQ(write(gone, "raise\n", 6), 6);
  close(gone);
  EXPECT_EQ(claim_from_second_start(name), SingleInstance::Outcome::kHandedOver);
  EXPECT_EQ(raised, 1) << "the start that had given up raised the window too";
}

TEST(SingleInstance, OnlyTheSameUserMayAskForTheWindow) {
  if (geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
  const QString name = unique_name("peer");
  int raised = 0;
  SingleInstance first(name, [&] {
    ++raised;
    return true;
  });
  ASSERT_EQ(first.claim(), SingleInstance::Outcome::kFirst);

  EXPECT_EQ(wait_serving(ask_from_child(name, true)), 0) << "another user was answered";
  EXPECT_EQ(raised, 0);
  EXPECT_EQ(wait_serving(ask_from_child(name, false)), 1) << "the same user was not answered";
  EXPECT_EQ(raised, 1);
}

// Listens on the name as another user and says "raised" to every caller, as a running instance
// would; once `stop` closes it exits with the number of callers it took (100 and more as 100).
// Writes to `ready` once it listens.
ChildGroup listen_as_other_user(const QString& name, const int (&ready)[2], const int (&stop)[2]) {
  AbstractAddress address(name);
  ChildGroup child = ChildGroup::fork_child();
  if (!child.in_child()) return child;
  // The test keeps the other ends; a copy left open here would hide their closing.
  close(ready[0]);
  close(stop[1]);
  if (setuid(kOtherUser) != 0) _exit(101);
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // a change of user clears it
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  if (bind(server, address.get(), address.length) != 0 || listen(server, 64) != 0) _exit(102);
  if (write(ready[1], "l", 1) != 1) _exit(103);
  int callers = 0;
  for (;;) {
    pollfd events[] = {{server, POLLIN, 0}, {stop[0], POLLIN, 0}};
    if (poll(events, 2, -1) < 0) _exit(104);
    // Callers still waiting count before the stop.
    if (events[0].revents == 0) _exit(callers < 100 ? callers : 100);
    const int caller = accept(server, nullptr, nullptr);
    if (caller < 0) continue;
    ++callers;
    // A caller that has seen whose listener this is may have hung up already.
    (void)send(caller, "raised\n", 7, MSG_NOSIGNAL);
    close(caller);
  }
}

TEST(SingleInstance, AnotherUsersListenerNeitherSendsAStartAwayNorHoldsItUp) {
  if (geteuid() != 0) GTEST_SKIP() << "listening as another user needs root";
  const QString name = unique_name("squatter");
  int ready[2];
  int stop[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  ChildGroup child = listen_as_other_user(name, ready, stop);
  ASSERT_TRUE(child.started());
  close(ready[1]);
  close(stop[0]);
  char listening = 0;
  ASSERT_EQ(read(ready[0], &listening, 1), 1) << "the other user's listener did not start";

  SingleInstance start(name, [] { return true; });
  const SingleInstance::Outcome outcome = start.claim();
  close(stop[1]);
  const int status = child.wait();
  close(ready[0]);

  EXPECT_EQ(outcome, SingleInstance::Outcome::kAlone) << "another user's process sent us away";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "callers the other user's listener took";
}

TEST(SingleInstance, NamesDifferByProgramFileDisplayAndUser) {
  const QString name = instance_server_name("/usr/bin/velnor", "x11 :0", 1000);
  EXPECT_EQ(name, instance_server_name("/usr/bin/velnor", "x11 :0", 1000));
  EXPECT_NE(name, instance_server_name("/opt/velnor/bin/velnor", "x11 :0", 1000));
  EXPECT_NE(name, instance_server_name("/usr/bin/velnor", "x11 :1", 1000));
  EXPECT_NE(name, instance_server_name("/usr/bin/velnor", "x11 :0", 1001));
  // The boundary between path and display is part of the name.
  EXPECT_NE(instance_server_name("/a", "b", 0), instance_server_name("/ab", "", 0));
  EXPECT_LT(name.toUtf8().size(), 107);  // fits an abstract socket address
}

}  // namespace
}  // namespace velnor::platform::detail
