// SPDX-License-Identifier: Apache-2.0
#include "velnor/platform/startup.h"

#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

#include "dialog_access.h"
#include "display_choice.h"
#include "ending_signals.h"
#include "session_stand_ins.h"
#include "single_instance.h"
#include "velnor/platform/resources.h"
#include "velnor/platform/win_app.h"

namespace velnor::platform {
namespace {

QString to_qstring(const CString& text) { return QString::fromStdU16String(text); }

QString version_text(const std::uint16_t (&parts)[4]) {
  return QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
}

void name_application(const CWinApp& app, const ProgramIdentity& identity) {
  if (!app.app_name().empty()) QApplication::setApplicationName(to_qstring(app.app_name()));
  if (program_resources.version != nullptr) {
    QApplication::setApplicationVersion(version_text(program_resources.version->file_version));
  }
  if (identity.desktop_file_name != nullptr) {
    QGuiApplication::setDesktopFileName(QString::fromUtf8(identity.desktop_file_name));
  }
}

// Brings the application's main window to the front; false when it has none yet.
bool raise_main_window(const CWinApp& app) {
  detail::DialogWindow* window = app.main_window != nullptr ? window_of(*app.main_window) : nullptr;
  if (window == nullptr) return false;
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
  return true;
}

void report_no_display(const char* program, const ProgramIdentity& identity) {
  const QByteArray name = QFileInfo(QString::fromLocal8Bit(program)).fileName().toLocal8Bit();
  if (identity.without_display != nullptr) {
    std::fprintf(stderr, "%s: no display could be opened; %s\n", name.constData(),
                 identity.without_display);
  } else {
    std::fprintf(stderr, "%s: no display could be opened\n", name.constData());
  }
}

// The program's arguments with the platform that was chosen in place of any that was asked
// for, so that the toolkit starts the platform that was checked.
class ToolkitArguments {
 public:
  ToolkitArguments(int argc, char** argv, const QByteArray& platform)
      : platform_option_("-platform"), platform_(platform) {
    arguments_.push_back(argv[0]);
    arguments_.push_back(platform_option_.data());
    arguments_.push_back(platform_.data());
    for (int at = 1; at < argc; ++at) {
      const QByteArray argument(argv[at]);
      if ((argument == "-platform" || argument == "--platform") && at + 1 < argc) {
        ++at;
        continue;
      }
      arguments_.push_back(argv[at]);
    }
    count_ = static_cast<int>(arguments_.size());
    arguments_.push_back(nullptr);
  }

  // The toolkit keeps both and may remove the arguments it takes.
  int& count() { return count_; }
  char** values() { return arguments_.data(); }

 private:
  QByteArray platform_option_;
  QByteArray platform_;
  std::vector<char*> arguments_;
  int count_ = 0;
};

// Everything of a run that must be gone before the program ends by a signal.
int run_application(int argc, char** argv, const ProgramIdentity& identity,
                    detail::EndingSignals& ending) {
  const detail::SessionStandIns session;
  detail::ProbeConnections probe_connections;
  const std::optional<detail::DisplayChoice> display = detail::choose_display(
      detail::read_display_request(argc, argv), detail::system_display_probes(probe_connections));
  // The toolkit aborts when it cannot open its platform; the user gets a sentence instead.
  if (!display) {
    report_no_display(argv[0], identity);
    return 1;
  }
  ToolkitArguments arguments(argc, argv, display->platform);
  QApplication toolkit(arguments.count(), arguments.values());
  probe_connections.release();  // the toolkit holds its own connection now
  // Closed as the user would close them, so that the application ends in its own way; the exit
  // ends every loop, also one whose window would not close.
  ending.watch([] {
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
  });
  CWinApp* app = CurrentApp();
  if (app == nullptr) return 1;
  name_application(*app, identity);

  // Without windows there is nothing to raise, and nothing to keep a start with windows away.
  std::optional<detail::SingleInstance> instance;
  if (!display->identity.isEmpty()) {
    instance.emplace(detail::instance_server_name(QApplication::applicationFilePath(),
                                                  display->identity, geteuid()),
                     [app] { return raise_main_window(*app); });
    switch (instance->claim()) {
      case detail::SingleInstance::Outcome::kHandedOver:
        return 0;
      case detail::SingleInstance::Outcome::kAlone:
        // The name's holder did not raise a window (it may be stopped, or another user's): this
        // start is the one to answer once the holder is gone.
        instance->take_name_when_free();
        break;
      case detail::SingleInstance::Outcome::kFirst:
        break;
    }
  }

  if (ending.received() != 0) return 0;  // asked to end before it showed a window
  if (!app->InitInstance() || ending.received() != 0) return 0;
  return QApplication::exec();
}

}  // namespace

int RunApplication(int argc, char** argv, const ProgramIdentity& identity) {
  int status = 0;
  int signal_number = 0;
  {
    detail::EndingSignals ending;  // first, so that a signal during the start is not lost
    status = run_application(argc, argv, identity, ending);
    signal_number = ending.received();
  }
  if (signal_number == SIGINT) {
    // Ended by the interrupt, as a shell expects of a program that catches it, so that a loop
    // around the program stops too.
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
    return 128 + SIGINT;  // the interrupt is blocked: the status a shell gives for it
  }
  return status;
}

}  // namespace velnor::platform
