#include "velnor/platform/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdlib>

#include "modal.h"
#include "resource_ids.h"
#include "single_instance.h"

namespace velnor::app {
namespace {

// What the scripted user saw; filled from inside the program's modal loop.
QString g_norm_res_line;

// Called as the program's QApplication is made: clicks "Run benchmark" twice, then closes.
void script_the_user() {
  velnor::testing::when_modal([](QDialog& window) {
    auto* button = window.findChild<QPushButton*>(QString::number(IDC_RUN_BENCHMARK));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    g_norm_res_line = window.findChild<QLabel*>(QString::number(IDC_NORM_RES))->text();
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

TEST(Startup, RunsThroughStartRunsAndExitWritingNothingUnderHome) {
  QTemporaryDir home;  // mode 0700, as a runtime directory must be
  ASSERT_TRUE(home.isValid());
  const QByteArray root = home.path().toUtf8();
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                           "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    setenv(name, root.constData(), 1);
  }
  qAddPreRoutine(script_the_user);
  char name[] = "velnor";
  char* argv[] = {name, nullptr};

  EXPECT_EQ(platform::RunApplication(1, argv), 0);
  EXPECT_EQ(g_norm_res_line, "Norm Res: 3.4500") << "the scripted clicks did not run";
  EXPECT_EQ(entries_under(home.path()), QStringList());
}

// Waits until the instance of program answers on its socket.
bool wait_until_listening(const QString& program, int timeout_ms) {
  const QString name = platform::detail::instance_server_name(
      QFileInfo(program).canonicalFilePath(), static_cast<unsigned>(geteuid()));
  for (int waited = 0; waited < timeout_ms; waited += 100) {
    QLocalSocket probe;
    probe.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    probe.connectToServer(name);
    if (probe.waitForConnected(100)) return true;
    QThread::msleep(100);
  }
  return false;
}

TEST(Startup, ASecondStartHandsOverToTheRunningInstanceAndExits) {
  int argc = 1;
  char name[] = "startup-test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);

  QProcess first;
  first.start(VELNOR_PROGRAM, {});
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(wait_until_listening(VELNOR_PROGRAM, 30000)) << "the first instance never listened";

  QProcess second;
  second.start(VELNOR_PROGRAM, {});
  const bool second_ended = second.waitForFinished(20000);
  EXPECT_TRUE(second_ended) << "the second start opened a window of its own";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_EQ(first.state(), QProcess::Running) << "the first instance went away";

  if (!second_ended) second.kill();
  first.kill();
  second.waitForFinished();
  first.waitForFinished();
}

}  // namespace
}  // namespace velnor::app
