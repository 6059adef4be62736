#include "velnor/platform/startup.h"

#include <unistd.h>

#include <QApplication>
#include <QString>

#include "dialog_access.h"
#include "single_instance.h"
#include "velnor/platform/resources.h"
#include "velnor/platform/win_app.h"

namespace velnor::platform {
namespace {

QString to_qstring(const CString& text) { return QString::fromStdU16String(text); }

QString version_text(const std::uint16_t (&parts)[4]) {
  return QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
}

void name_application(const CWinApp& app) {
  if (!app.app_name().empty()) QApplication::setApplicationName(to_qstring(app.app_name()));
  if (program_resources.version != nullptr) {
    QApplication::setApplicationVersion(version_text(program_resources.version->file_version));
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

}  // namespace

int RunApplication(int argc, char** argv) {
  QApplication toolkit(argc, argv);
  CWinApp* app = CurrentApp();
  if (app == nullptr) return 1;
  name_application(*app);

  detail::SingleInstance instance(
      detail::instance_server_name(QApplication::applicationFilePath(), geteuid()),
      [app] { return raise_main_window(*app); });
  if (instance.claim() == detail::SingleInstance::Outcome::kHandedOver) return 0;

  if (!app->InitInstance()) return 0;
  return QApplication::exec();
}

}  // namespace velnor::platform
