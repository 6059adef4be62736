#include "single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

namespace velnor::platform::detail {
namespace {

QString unique_name(const char* test) {
  return QStringLiteral("velnor-test-%1-%2").arg(getpid()).arg(QLatin1String(test));
}

// Runs claim() of a second instance on its own thread while this one serves the first.
SingleInstance::Outcome claim_from_second_start(const QString& name) {
  std::atomic<bool> done = false;
  SingleInstance::Outcome outcome = SingleInstance::Outcome::kFirst;
  std::thread second([&] {
    SingleInstance instance(name, [] { return true; });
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

TEST(SingleInstance, ASecondStartRunsAloneWhenTheFirstHasNoWindowAfterFortyTries) {
  const QString name = unique_name("alone");
  int asked = 0;
  SingleInstance first(name, [&] {
    ++asked;
    return false;
  });
  ASSERT_EQ(first.claim(), SingleInstance::Outcome::kFirst);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(claim_from_second_start(name), SingleInstance::Outcome::kAlone);
  EXPECT_EQ(asked, 40);
  EXPECT_GE(clock.elapsed(), 40 * 250 - 50);
}

// Connects to an abstract socket as a plain client, optionally as another user, asks for the
// window and reports through its exit status whether the instance raised it: 1 raised, 0 not.
pid_t ask_from_child(const QString& name, bool as_other_user) {
  const QByteArray bytes = name.toUtf8();
  const pid_t child = fork();
  if (child != 0) return child;
  if (as_other_user && setuid(65534) != 0) _exit(2);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                             static_cast<std::size_t>(bytes.size()));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) _exit(3);
  if (write(fd, "raise\n", 6) != 6) _exit(4);
  pollfd ready{fd, POLLIN, 0};
  char reply[16] = {};
  if (poll(&ready, 1, 3000) == 1 && read(fd, reply, sizeof reply - 1) > 0) {
    _exit(std::strncmp(reply, "raised\n", 7) == 0 ? 1 : 0);
  }
  _exit(0);
}

int wait_serving(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

TEST(SingleInstance, NamesDifferByProgramFileAndUser) {
  const QString name = instance_server_name("/usr/bin/velnor", 1000);
  EXPECT_EQ(name, instance_server_name("/usr/bin/velnor", 1000));
  EXPECT_NE(name, instance_server_name("/opt/velnor/bin/velnor", 1000));
  EXPECT_NE(name, instance_server_name("/usr/bin/velnor", 1001));
  EXPECT_LT(name.toUtf8().size(), 107);  // fits an abstract socket address
}

}  // namespace
}  // namespace velnor::platform::detail
