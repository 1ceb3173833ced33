// SPDX-License-Identifier: MIT
#include "backends/qt/qt_startup.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QPixmap>
#include <QSettings>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "backends/qt/qt_window.h"
#include "ui/app_context.h"
#include "velmora/config.h"

// Resources compiled into a static library must be registered by hand.
static void RegisterTranslations() { Q_INIT_RESOURCE(qt_translations); }

namespace velmora::platform {

StartupOptions ParseDeveloperOptions(int argc, char** argv) {
  StartupOptions options;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--screenshot") options.screenshot_path = argv[i + 1];
  }
  return options;
}

PlatformChoice ChoosePlatform(std::string_view qt_platform, std::string_view display,
                              std::string_view wayland_display) {
  if (!qt_platform.empty()) return {};
  if (!display.empty()) return {true, wayland_display.empty() ? "xcb" : "xcb;wayland"};
  if (!wayland_display.empty()) return {true, "wayland"};
  return {false, ""};
}

namespace {

[[maybe_unused]] std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

void PrintNoDisplay() {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(kNoDisplayMessage.size()), kNoDisplayMessage.data());
  std::fflush(stderr);
}

// Qt's messages while it connects to the display: held back, because when the connection
// fails Qt ends the process with several lines of its own, and the user is better served
// by one line that says what is missing. Passed on once Qt has started.
struct HeldMessage {
  QtMsgType type;
  QByteArray file, function, category;
  int line;
  QString text;
};
std::vector<HeldMessage> held_messages;

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    PrintNoDisplay();
    std::_Exit(ui::kExitWindowNotBuilt);
  }
  held_messages.push_back({type, context.file, context.function, context.category, context.line, text});
}

void PassOnHeldMessages(QtMessageHandler handler) {
  for (const HeldMessage& held : held_messages) {
    const QMessageLogContext context(held.file.constData(), held.line, held.function.constData(),
                                     held.category.constData());
    if (handler != nullptr) {
      handler(held.type, context, held.text);
    } else {
      std::fprintf(stderr, "%s\n", qFormatLogMessage(held.type, context, held.text).toLocal8Bit().constData());
    }
  }
  held_messages.clear();
}

// A folder cannot be made inside a file, so settings kept here are never written. (On
// Windows Qt keeps its user settings in the registry, where no path applies.)
constexpr char kNoSettingsFolder[] = "/dev/null";

}  // namespace

std::unique_ptr<DesktopApplication> DesktopApplication::Open(int& argc, char** argv) {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  // One display, always there: Qt's own platform.
  const PlatformChoice choice;
#else
  const PlatformChoice choice =
      ChoosePlatform(Environment("QT_QPA_PLATFORM"), Environment("DISPLAY"), Environment("WAYLAND_DISPLAY"));
#endif
  if (!choice.has_display) {
    PrintNoDisplay();
    return nullptr;
  }
  std::unique_ptr<DesktopApplication> desktop(new DesktopApplication);
  desktop->argv_.assign(argv, argv + argc);
  if (!choice.platform.empty()) {
    desktop->added_arguments_ = {"-platform", choice.platform};
    for (std::string& argument : desktop->added_arguments_) desktop->argv_.push_back(argument.data());
  }
  desktop->argc_ = static_cast<int>(desktop->argv_.size());
  desktop->argv_.push_back(nullptr);

  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, kNoSettingsFolder);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, kNoSettingsFolder);

  const QtMessageHandler previous = qInstallMessageHandler(HoldStartupMessage);
  desktop->application_ = std::make_unique<QApplication>(desktop->argc_, desktop->argv_.data());
  qInstallMessageHandler(previous);
  PassOnHeldMessages(previous);
  // The menu entry's id, so that docks and task bars tie the window to its launcher.
  QGuiApplication::setDesktopFileName(QString::fromUtf8(config::kDesktopId));

  // Dates, month names and sizes in the folder chooser as well.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  RegisterTranslations();
  desktop->translator_ = std::make_unique<QTranslator>();
  if (desktop->translator_->load(QStringLiteral(":/velmora/qt/qtbase_zh_CN.qm"))) {
    QCoreApplication::installTranslator(desktop->translator_.get());
  }
  // The window's own end decides when the loop stops, not Qt's count of open windows (a
  // message box closing must never end the program).
  QApplication::setQuitOnLastWindowClosed(false);
  QDir::setCurrent(QCoreApplication::applicationDirPath());
  return desktop;
}

DesktopApplication::~DesktopApplication() {
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
}

namespace {

void SaveScreenshot(QtWindow& window, const std::string& path) {
  const QPixmap picture = window.widget()->grab();
  if (!picture.save(QString::fromStdString(path), "PNG")) {
    std::cerr << "velmora: could not save the window picture to " << path << "\n";
  }
}

}  // namespace

int RunMainWindow(const ui::WindowDescription& description, const Services& services, ui::EventDispatch dispatch,
                  const StartupOptions& options) {
  Result<std::unique_ptr<QtWindow>> built = QtWindow::Build(description, services.url_opener);
  if (!built) {
    const std::string& error = built.error().text;
    std::cerr << "velmora: the main window could not be built: " << error << "\n";
    services.message_boxes.Show("Velmora 的主窗口无法创建，程序将退出。\n\n" + error, "Velmora",
                                kStyleOk | kStyleIconError);
    return ui::kExitWindowNotBuilt;
  }
  const std::unique_ptr<QtWindow> window = std::move(built.value());

  ui::AppContext context{*window, services.message_boxes, services.folder_chooser, services.url_opener, services.http};
  QtWindow* const shown = window.get();
  window->SetEventSink([&context, &options, shown, dispatch](std::string_view control, ui::ControlEvent event) {
    dispatch(context, control, event);
    if (control != ui::kMainWindow || event != ui::ControlEvent::kFirstActivation) return;
    if (!options.screenshot_path.empty()) {
      QTimer::singleShot(0, shown->widget(), [shown, &options] {
        SaveScreenshot(*shown, options.screenshot_path);
        shown->widget()->close();
      });
    }
    if (options.after_first_activation) {
      QTimer::singleShot(0, shown->widget(), [shown, &options] { options.after_first_activation(*shown); });
    }
  });

  dispatch(context, ui::kMainWindow, ui::ControlEvent::kCreated);
  QObject::connect(window->widget(), &QObject::destroyed, qApp, [] { QCoreApplication::quit(); });
  window->Show();
  if (window->widget() != nullptr) QApplication::exec();
  return ui::kExitNormal;
}

}  // namespace velmora::platform
