// SPDX-License-Identifier: Apache-2.0
#include "velnor/platform/startup.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>

#include "child_group.h"
#include "display_choice.h"
#include "modal.h"
#include "program_identity.h"
#include "resource_ids.h"
#include "single_instance.h"

// Failure messages show paths as text.
QT_BEGIN_NAMESPACE
void PrintTo(const QString& text, std::ostream* out);
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace velnor::app {
namespace {

using platform::detail::choose_display;
using platform::detail::DisplayRequest;

// What the scripted user saw; filled from inside the program's modal loop.
QString g_norm_res_line;
QString g_desktop_file_name;

// Called as the program's QApplication is made: clicks "Run benchmark" twice, then closes.
void script_the_user() {
  velnor::testing::when_modal([](QDialog& window) {
    auto* button = window.findChild<QPushButton*>(QString::number(IDC_RUN_BENCHMARK));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    g_norm_res_line = window.findChild<QLabel*>(QString::number(IDC_NORM_RES))->text();
    g_desktop_file_name = QGuiApplication::desktopFileName();
    QTest::keyClick(&window, Qt::Key_Escape);
  });
}

QStringList entries_under(const QString& root) {
  QStringList found;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) found << it.next();
  return found;
}

// The id of a process that has just ended, so that it names no process.
pid_t ended_process() {
  velnor::testing::ChildGroup child = velnor::testing::ChildGroup::fork_child();
  if (child.in_child()) _exit(0);
  child.wait();
  return child.pid();
}

// Sets an environment variable, or unsets it for a null value, until the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct SessionCase {
  const char* what;
  bool runtime_dir;  // the session has one; else XDG_RUNTIME_DIR and the session bus are unset
};

TEST(Startup, RunsThroughStartRunsAndExitWritingNothingInAnySession) {
  const SessionCase sessions[] = {{"a full session", true},
                                  {"no runtime directory, no session bus", false}};
  qAddPreRoutine(script_the_user);
  for (const SessionCase& session : sessions) {
    QTemporaryDir home;  // mode 0700, as a runtime directory must be
    QTemporaryDir temp;
    ASSERT_TRUE(home.isValid() && temp.isValid());
    const QByteArray root = home.path().toUtf8();
    std::vector<std::unique_ptr<ScopedVariable>> variables;
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      variables.push_back(std::make_unique<ScopedVariable>(name, root.constData()));
    }
    variables.push_back(std::make_unique<ScopedVariable>(
        "XDG_RUNTIME_DIR", session.runtime_dir ? root.constData() : nullptr));
    if (!session.runtime_dir) {
      variables.push_back(std::make_unique<ScopedVariable>("DBUS_SESSION_BUS_ADDRESS", nullptr));
    }
    // Where the toolkit would put a runtime directory of its own.
    const QByteArray temp_root = temp.path().toUtf8();
    variables.push_back(std::make_unique<ScopedVariable>("TMPDIR", temp_root.constData()));
    g_norm_res_line.clear();
    char name[] = "velnor";
    char* argv[] = {name, nullptr};

    EXPECT_EQ(platform::RunApplication(1, argv, kProgramIdentity), 0) << session.what;
    EXPECT_EQ(g_norm_res_line, "Norm Res: 3.4500") << session.what << ": no scripted clicks";
    // The desktop matches the window to its desktop file by this name.
    EXPECT_EQ(g_desktop_file_name, kProgramIdentity.desktop_file_name);
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(VELNOR_APP_RESOURCES "/%1.desktop")
                                      .arg(kProgramIdentity.desktop_file_name)));
    EXPECT_EQ(entries_under(home.path()), QStringList()) << session.what;
    EXPECT_EQ(entries_under(temp.path()), QStringList()) << session.what;
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR") != nullptr, session.runtime_dir) << session.what;
  }
}

// A process's owner kills it at the end of a test; this ends it also when the test is killed.
void dies_with_this_test(QProcess& process) {
  const pid_t test = getpid();
  process.setChildProcessModifier([test] { velnor::testing::ChildGroup::die_with(test); });
}

// The real program, started with the environment of this test less its display, plus `extra`.
class Program {
 public:
  explicit Program(const QStringList& extra) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) {
      environment.remove(name);
    }
    // Under the sanitizers: what the toolkit's libraries leave at exit is theirs.
    environment.insert("LSAN_OPTIONS", "suppressions=" VELNOR_LEAK_SUPPRESSIONS);
    // A program killed at the end of a failed test leaves its runtime directory here, not in /tmp.
    environment.insert("TMPDIR", temp_.path());
    // "NAME=" with nothing after it leaves the variable out.
    for (const QString& assignment : extra) {
      const QString name = assignment.section('=', 0, 0);
      const QString value = assignment.section('=', 1);
      if (value.isEmpty()) {
        environment.remove(name);
      } else {
        environment.insert(name, value);
      }
    }
    process_.setProcessEnvironment(environment);
    dies_with_this_test(process_);
    process_.start(VELNOR_PROGRAM, {});
    process_.waitForStarted();
  }
  ~Program() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  QProcess& process() { return process_; }
  bool ends_within(int ms) { return process_.waitForFinished(ms); }

  // For a failure's message: whether the program still runs, or how it ended and what it said.
  std::string account() {
    process_.waitForFinished(0);  // takes note of an end that no event loop has seen
    if (process_.state() != QProcess::NotRunning) return "(the program runs)";
    return QStringLiteral("(the program ended, %1 %2: %3)")
        .arg(process_.exitStatus() == QProcess::NormalExit ? "status" : "signal")
        .arg(process_.exitCode())
        .arg(QString::fromLocal8Bit(process_.readAllStandardError()))
        .toStdString();
  }

 private:
  QTemporaryDir temp_;  // outlives the process
  QProcess process_;
};

// A display server of the test's own, ended with it: Xvfb, or weston's headless compositor.
class Server {
 public:
  // Xvfb on the first free display from :10 up, not the first free one: programs elsewhere on
  // the machine look for X servers below it (hwloc's OpenGL discovery, which every MPI launch
  // runs, opens :0 to :9 and leaves each at once), and such a client, first on a new server and
  // gone again, resets it or, with -terminate, ends it before the program comes. Even a client
  // the server refuses does, so a cookie would not keep them away.
  static std::unique_ptr<Server> x11(const QStringList& options = {}) {
    for (int number = 10; number < 100; ++number) {
      auto server = std::unique_ptr<Server>(new Server);
      dies_with_this_test(server->process_);
      server->process_.start("Xvfb", QStringList{":" + QString::number(number), "-displayfd", "1",
                                                 "-nolisten", "tcp", "-screen", "0", "640x480x24"} +
                                         options);
      while (server->process_.waitForReadyRead(10000)) {
        server->output_ += server->process_.readAllStandardOutput();
        if (server->output_.endsWith('\n')) {
          server->display_ = ":" + server->output_.trimmed();
          return server;
        }
      }
      // A server that ended at once found the display taken; one still starting is stuck.
      if (server->is_running()) return nullptr;
    }
    return nullptr;
  }

  static std::unique_ptr<Server> wayland(const QString& runtime_dir) {
    auto server = std::unique_ptr<Server>(new Server);
    const QString socket = QStringLiteral("velnor-test-%1").arg(getpid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime_dir);
    server->process_.setProcessEnvironment(environment);
    dies_with_this_test(server->process_);
    server->process_.start("weston", {"--backend=headless-backend.so", "--socket=" + socket,
                                      "--idle-time=0", "--no-config"});
    for (int waited = 0; waited < 10000; waited += 20) {
      if (QFileInfo(runtime_dir + "/" + socket).exists()) {
        server->display_ = socket.toUtf8();
        return server;
      }
      QThread::msleep(20);
    }
    return nullptr;
  }

  ~Server() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished();
  }

  const QByteArray& display() const { return display_; }
  bool is_running() {
    process_.waitForFinished(0);  // takes note of an end that no event loop has seen
    return process_.state() == QProcess::Running;
  }

 private:
  Server() = default;
  QProcess process_;
  QByteArray output_;
  QByteArray display_;
};

// The name the program's instance answers under for a display request, whose display the test
// knows to answer: asking the server would make the test a client that comes and goes.
QString instance_name(const DisplayRequest& request) {
  const auto answers = [](const QByteArray&) { return true; };
  const auto display = choose_display(request, {answers, answers, answers});
  return platform::detail::instance_server_name(QFileInfo(VELNOR_PROGRAM).canonicalFilePath(),
                                                display ? display->identity : QString(),
                                                static_cast<unsigned>(geteuid()));
}

// The process listening under an instance's name, waited for; none when nothing listens in time.
std::optional<qint64> listener_of(const QString& name, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 100) {
    QLocalSocket probe;
    probe.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    probe.connectToServer(name);
    if (probe.waitForConnected(100)) {
      ucred credentials{};
      socklen_t length = sizeof credentials;
      if (getsockopt(static_cast<int>(probe.socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                     &credentials, &length) == 0) {
        return credentials.pid;
      }
    }
    QThread::msleep(100);
  }
  return std::nullopt;
}

// A process of its own for QProcess to run the program from.
class ProgramTest : public ::testing::Test {
 protected:
  int argc_ = 1;
  char name_[13] = "startup-test";
  char* argv_[2] = {name_, nullptr};
  QCoreApplication application_{argc_, argv_};
};

TEST_F(ProgramTest, ASecondStartOnTheSameDisplayHandsOverToTheRunningInstanceAndExits) {
  const auto server = Server::x11();
  ASSERT_NE(server, nullptr) << "Xvfb did not start";
  const QString display = "DISPLAY=" + server->display();
  Program first({display});
  ASSERT_EQ(listener_of(instance_name({.x11_display = server->display()}), 30000),
            first.process().processId())
      << "the first instance never listened " << first.account();

  Program second({display});
  EXPECT_TRUE(second.ends_within(5000)) << "the second start opened a window of its own";
  EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.process().exitCode(), 0)
      << second.process().readAllStandardError().toStdString();
  EXPECT_EQ(first.process().state(), QProcess::Running) << "the first instance went away";
}

TEST_F(ProgramTest, AnInstanceOnAnotherDisplayOrWithoutWindowsHoldsNoStartAway) {
  const auto here = Server::x11();
  const auto there = Server::x11();
  ASSERT_TRUE(here != nullptr && there != nullptr) << "Xvfb did not start";
  Program elsewhere({"DISPLAY=" + there->display()});
  ASSERT_EQ(listener_of(instance_name({.x11_display = there->display()}), 30000),
            elsewhere.process().processId())
      << "the instance on the other display never listened " << elsewhere.account();
  Program invisible({"QT_QPA_PLATFORM=offscreen", "DISPLAY=" + here->display()});
  // Long enough for a listener to be up, had it made one.
  ASSERT_FALSE(invisible.ends_within(1000)) << "the offscreen instance did not run";
  EXPECT_EQ(listener_of(instance_name({.platform = "offscreen"}), 200), std::nullopt)
      << "an instance without windows claimed a name";

  Program start({"DISPLAY=" + here->display()});
  EXPECT_EQ(listener_of(instance_name({.x11_display = here->display()}), 30000),
            start.process().processId())
      << "the start on its own display did not become its instance " << start.account();
  EXPECT_EQ(elsewhere.process().state(), QProcess::Running);
  EXPECT_EQ(invisible.process().state(), QProcess::Running);
}

// An X server resets when its last client leaves and, for that moment, refuses the next; Xvfb
// does so unless told not to. Here it ends instead of resetting, so a start that let its
// server's only connection go before the toolkit had one of its own finds no server at all.
TEST_F(ProgramTest, OnAnXServerWithNoOtherClientTheStartKeepsItFromResetting) {
  const auto server = Server::x11({"-terminate"});
  ASSERT_NE(server, nullptr) << "Xvfb did not start";
  Program program({"DISPLAY=" + server->display()});
  EXPECT_EQ(listener_of(instance_name({.x11_display = server->display()}), 30000),
            program.process().processId())
      << "the start never listened " << program.account();
  EXPECT_TRUE(server->is_running()) << "the X server reset while the program started";
  EXPECT_EQ(program.process().state(), QProcess::Running);
}

struct NoDisplayCase {
  const char* what;
  QStringList environment;
};

TEST_F(ProgramTest, WithoutADisplayItSaysSoInOneLineAndExitsWithOne) {
  const QTemporaryDir runtime;
  const NoDisplayCase cases[] = {
      {"no DISPLAY", {}},
      {"a DISPLAY with no server", {"DISPLAY=:" + QString::number(4000 + getpid() % 1000)}},
      {"a Wayland display with no compositor",
       {"WAYLAND_DISPLAY=velnor-none", "XDG_RUNTIME_DIR=" + runtime.path()}},
      {"a platform the toolkit has no plugin for", {"QT_QPA_PLATFORM=velnor-none"}},
  };
  for (const NoDisplayCase& c : cases) {
    Program program(c.environment);
    ASSERT_TRUE(program.ends_within(30000)) << c.what;
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << c.what;
    EXPECT_EQ(program.process().exitCode(), 1) << c.what;
    EXPECT_EQ(program.process().readAllStandardError(),
              "velnor: no display could be opened; velnor-bench runs the benchmark without one\n")
        << c.what;
  }
}

TEST_F(ProgramTest, OutsideASessionItLeavesNoDirectoryAndNoBusBehind) {
  const auto server = Server::x11();
  ASSERT_NE(server, nullptr) << "Xvfb did not start";
  QTemporaryDir home;
  QTemporaryDir temp;
  ASSERT_TRUE(home.isValid() && temp.isValid());
  // What a start that was killed left behind: this start removes it.
  const QString left =
      temp.path() + QStringLiteral("/velnor-runtime-%1-a1b2c3").arg(ended_process());
  ASSERT_EQ(mkdir(QFile::encodeName(left).constData(), 0700), 0);
  ASSERT_TRUE(QDir(left).mkdir("inner"));
  // No XDG_RUNTIME_DIR, no DBUS_SESSION_BUS_ADDRESS: a bare X session, as over ssh -X.
  Program program({"DISPLAY=" + server->display(), "HOME=" + home.path(), "TMPDIR=" + temp.path(),
                   "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS="});
  ASSERT_EQ(listener_of(instance_name({.x11_display = server->display()}), 30000),
            program.process().processId())
      << program.account();

  // Closed as a user would, so that the program's exit runs.
  QProcess close;
  QProcessEnvironment close_environment = QProcessEnvironment::systemEnvironment();
  close_environment.insert("DISPLAY", server->display());
  close.setProcessEnvironment(close_environment);
  close.start("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^velnor$", "windowfocus",
                          "--sync", "key", "Escape"});
  ASSERT_TRUE(close.waitForFinished(30000));
  ASSERT_TRUE(program.ends_within(30000)) << "Escape did not close the program";
  EXPECT_EQ(program.process().exitCode(), 0);
  EXPECT_EQ(entries_under(home.path()), QStringList()) << "a bus was launched into HOME";
  EXPECT_EQ(entries_under(temp.path()), QStringList()) << "a runtime directory was left";
}

struct EndingCase {
  const char* what;
  int signal_number;  // 0: the display server goes away
  QProcess::ExitStatus exit_status;
  int exit_code;  // the signal for a crash exit
  bool wayland = false;
};

TEST_F(ProgramTest, OutsideASessionEveryEndingItSeesRemovesItsRuntimeDirectory) {
  const EndingCase cases[] = {
      {"SIGTERM, an orderly quit", SIGTERM, QProcess::NormalExit, 0},
      {"SIGHUP, an orderly quit", SIGHUP, QProcess::NormalExit, 0},
      // Ended by the signal, so that a shell loop around the program stops.
      {"SIGINT, ending by SIGINT", SIGINT, QProcess::CrashExit, SIGINT},
      {"the X server going away, the toolkit's exit", 0, QProcess::NormalExit, 1},
      // A compositor named by its socket's path needs no runtime directory to be found; the
      // toolkit leaves by _exit when it goes.
      {"the Wayland compositor going away", 0, QProcess::NormalExit, 1, true},
  };
  for (const EndingCase& c : cases) {
    QTemporaryDir compositor_runtime;  // the compositor's alone
    auto server = c.wayland ? Server::wayland(compositor_runtime.path()) : Server::x11();
    ASSERT_NE(server, nullptr) << c.what << ": the display server did not start";
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid() && compositor_runtime.isValid());
    const QString wayland_socket = compositor_runtime.path() + '/' + server->display();
    Program program(
        {c.wayland ? "WAYLAND_DISPLAY=" + wayland_socket : "DISPLAY=" + server->display(),
         "TMPDIR=" + temp.path(), "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS="});
    const qint64 pid = program.process().processId();
    const QString name =
        instance_name(c.wayland ? DisplayRequest{.wayland_display = wayland_socket.toUtf8()}
                                : DisplayRequest{.x11_display = server->display()});
    ASSERT_EQ(listener_of(name, 30000), pid)
        << c.what << ": the program never listened " << program.account();
    const QStringList held = QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_EQ(held.size(), 1) << c.what;
    EXPECT_TRUE(held.front().startsWith(QStringLiteral("velnor-runtime-%1-").arg(pid))) << c.what;

    if (c.signal_number != 0) {
      ASSERT_EQ(kill(static_cast<pid_t>(pid), c.signal_number), 0) << c.what;
    } else {
      server.reset();
    }
    ASSERT_TRUE(program.ends_within(30000)) << c.what << ": the program did not end";
    EXPECT_EQ(program.process().exitStatus(), c.exit_status) << c.what;
    EXPECT_EQ(program.process().exitCode(), c.exit_code) << c.what << ": " << program.account();
    EXPECT_EQ(entries_under(temp.path()), QStringList()) << c.what;
  }
}

// Waits for a visible window of the process on the display; false when none came in time.
bool shows_a_window(const QByteArray& display, qint64 pid) {
  QProcess search;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display);
  search.setProcessEnvironment(environment);
  search.start("xdotool", {"search", "--sync", "--onlyvisible", "--pid", QString::number(pid)});
  if (!search.waitForFinished(30000)) {
    search.kill();
    search.waitForFinished();
    return false;
  }
  return search.exitCode() == 0;
}

TEST_F(ProgramTest, AStartBesideAStoppedInstanceBecomesTheInstanceOnceThatOneCloses) {
  const auto server = Server::x11();
  ASSERT_NE(server, nullptr) << "Xvfb did not start";
  const QString display = "DISPLAY=" + server->display();
  const QString name = instance_name({.x11_display = server->display()});
  Program stopped({display});
  const auto stopped_pid = static_cast<pid_t>(stopped.process().processId());
  ASSERT_EQ(listener_of(name, 30000), stopped_pid)
      << "the first instance never listened " << stopped.account();
  ASSERT_EQ(kill(stopped_pid, SIGSTOP), 0);

  Program beside({display});
  ASSERT_TRUE(shows_a_window(server->display(), beside.process().processId()))
      << "the start beside the stopped instance showed no window " << beside.account();
  ASSERT_EQ(kill(stopped_pid, SIGCONT), 0);
  stopped.process().terminate();
  ASSERT_TRUE(stopped.ends_within(30000)) << "the continued instance did not close";

  EXPECT_EQ(listener_of(name, 30000), beside.process().processId())
      << "the start beside never took the name";
  Program next({display});
  EXPECT_TRUE(next.ends_within(30000)) << "the next start opened a window of its own";
  EXPECT_EQ(next.process().exitCode(), 0) << next.process().readAllStandardError().toStdString();
  EXPECT_EQ(beside.process().state(), QProcess::Running);
}

TEST_F(ProgramTest, InAWaylandSessionItRunsNativelyAndIsTheSessionsInstance) {
  QTemporaryDir runtime;  // mode 0700, as the compositor wants it
  ASSERT_TRUE(runtime.isValid());
  const auto server = Server::wayland(runtime.path());
  ASSERT_NE(server, nullptr) << "weston did not start";
  const QStringList session = {"WAYLAND_DISPLAY=" + server->display(),
                               "XDG_RUNTIME_DIR=" + runtime.path()};
  Program first(session);  // no DISPLAY: only Wayland can show it
  ASSERT_EQ(listener_of(instance_name({.wayland_display = server->display(),
                                       .runtime_dir = runtime.path().toUtf8()}),
                        30000),
            first.process().processId())
      << first.account();

  Program second(session);
  EXPECT_TRUE(second.ends_within(5000)) << "the second start opened a window of its own";
  EXPECT_EQ(second.process().exitCode(), 0)
      << second.process().readAllStandardError().toStdString();
  EXPECT_EQ(first.process().state(), QProcess::Running);
}

}  // namespace
}  // namespace velnor::app
