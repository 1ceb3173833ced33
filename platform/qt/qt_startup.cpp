/*
 * Starts the Qt desktop program and runs its main window. The application object makes the
 * executable's folder current and leaves quitting to the window. RunMainWindow builds the window,
 * routes its events to the app's dispatcher, sends the creation event, shows the window, and runs
 * the loop until the window's widget is destroyed. On first activation it can queue a
 * screenshot-and-close or a test hook, each run after the handler returns.
 */
#include "platform/qt/qt_startup.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <iostream>
#include <string_view>

#include "app/app_context.h"
#include "app/event_wiring.h"
#include "platform/qt/qt_window.h"

namespace velmora::platform {

StartupOptions ParseDeveloperOptions(int argc, char** argv) {
  StartupOptions options;
  // `i + 1 < argc` makes sure a file follows the flag: a trailing "--screenshot" is ignored, and a
  // repeated one keeps the last file.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--screenshot") options.screenshot_path = argv[i + 1];
  }
  return options;
}

DesktopApplication::DesktopApplication(int& argc, char** argv)
    : application_(std::make_unique<QApplication>(argc, argv)) {
  // The window's own end decides when the loop stops, not Qt's count of open windows (a
  // message box closing must never end the program).
  QApplication::setQuitOnLastWindowClosed(false);
  QDir::setCurrent(QCoreApplication::applicationDirPath());
}

DesktopApplication::~DesktopApplication() = default;

namespace {

void SaveScreenshot(QtWindow& window, const std::string& path) {
  const QPixmap picture = window.widget()->grab();
  if (!picture.save(QString::fromStdString(path), "PNG")) {
    std::cerr << "velmora: could not save the window picture to " << path << "\n";
  }
}

}  // namespace

int RunMainWindow(const app::WindowDescription& description, const Services& services, const StartupOptions& options) {
  std::string error;
  std::unique_ptr<QtWindow> window = QtWindow::Build(description, services.url_opener, error);
  if (!window) {
    std::cerr << "velmora: the main window could not be built: " << error << "\n";
    services.message_boxes.Show("Velmora 的主窗口无法创建，程序将退出。\n\n" + error, "Velmora",
                                kStyleOk | kStyleIconError);
    return kExitWindowNotBuilt;
  }

  // The event lambda captures `context` by reference; this is valid because the loop runs and ends
  // inside this call.
  app::AppContext context{*window, services.message_boxes, services.folder_chooser, services.url_opener, services.http};
  QtWindow* const shown = window.get();
  window->SetEventSink([&context, &options, shown](std::string_view control, app::ControlEvent event) {
    app::DispatchEvent(context, control, event);
    if (control != app::kMainWindow || event != app::ControlEvent::kFirstActivation) return;
    if (!options.screenshot_path.empty()) {
      // A zero-delay timer with the widget as context runs after the dispatch returns, and is
      // dropped if the widget is destroyed first.
      QTimer::singleShot(0, shown->widget(), [shown, &options] {
        SaveScreenshot(*shown, options.screenshot_path);
        shown->widget()->close();
      });
    }
    if (options.after_first_activation) {
      QTimer::singleShot(0, shown->widget(), [shown, &options] { options.after_first_activation(*shown); });
    }
  });

  app::DispatchEvent(context, app::kMainWindow, app::ControlEvent::kCreated);
  // Quitting on last window closed is off, so this destruction is what ends the loop.
  QObject::connect(window->widget(), &QObject::destroyed, qApp, [] { QCoreApplication::quit(); });
  window->Show();
  // With no widget, nothing would ever call quit, so the loop is skipped.
  if (window->widget() != nullptr) QApplication::exec();
  return kExitNormal;
}

}  // namespace velmora::platform
