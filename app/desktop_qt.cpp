// SPDX-License-Identifier: MIT
// The desktop on Linux: Qt Widgets for the window and its dialogs, libcurl for HTTP.
#include "app/desktop.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "backends/curl/curl_http_client.h"
#include "backends/qt/qt_dialogs.h"
#include "backends/qt/qt_startup.h"
#include "backends/qt/qt_url_opener.h"
#include "velmora/config.h"

namespace velmora::app {
namespace {

// Holds the Qt application for as long as the window runs, along with the options parsed at
// opening and the four services the window is given; members are destroyed in reverse order, so
// the HTTP client goes first and the application last.
class QtDesktop : public Desktop {
 public:
  QtDesktop(std::unique_ptr<platform::DesktopApplication> application, platform::StartupOptions options)
      : application_(std::move(application)), options_(std::move(options)) {}

  // Each call builds the service set afresh from the members and hands it, with the saved options,
  // to the platform's window loop, whose exit status it returns.
  int RunMainWindow(const ui::WindowDescription& description, ui::EventDispatch dispatch) override {
    return platform::RunMainWindow(description, {message_boxes_, folder_chooser_, url_opener_, http_}, dispatch,
                                   options_);
  }

 private:
  std::unique_ptr<platform::DesktopApplication> application_;
  platform::StartupOptions options_;
  platform::QtMessageBoxes message_boxes_;
  platform::QtFolderChooser folder_chooser_;
  platform::QtUrlOpener url_opener_;
  platform::CurlHttpClient http_;
};

constexpr std::string_view kHelp =
    "Usage: velmora [--help | --version]\n"
    "Opens a window (in simplified Chinese) that cleans every chapter file of a novel folder\n"
    "in place: pick the folder, list its chapters, type the advertisement that recurs in\n"
    "them and press 批量去除. The same run without a window, for scripts and whole\n"
    "libraries, is velmora-batch (velmora-batch --help).\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when the window was closed, 255 when there is no display to open it on.\n";

// Printed below the "velmora <version>" line that --version builds.
constexpr std::string_view kVersionNotice =
    "Copyright (c) 2026 The Velmora authors\n"
    "License: MIT <https://opensource.org/license/mit>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Gives 0 when the flush succeeded and stdout carries no error flag, otherwise 1; this becomes the
// program's exit status for --help and --version.
int Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace

std::optional<int> AnswerInformationOptions(int argc, char** argv) {
  // The first that is asked for answers, as GNU programs do; a word after "--" is none.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") return Print(kHelp);
    if (argument == "--version") {
      return Print("velmora " + std::string(config::kVersion) + "\n" + std::string(kVersionNotice));
    }
  }
  // With no information option before "--" or the end, main goes on to look for a desktop.
  return std::nullopt;
}

std::unique_ptr<Desktop> OpenDesktop(int& argc, char** argv) {
  auto application = platform::DesktopApplication::Open(argc, argv);
  // Without a display there is no window to build.
  if (!application) return nullptr;
  // The developer options are parsed only after the application has opened, from argc and argv as
  // they stand then.
  return std::make_unique<QtDesktop>(std::move(application), platform::ParseDeveloperOptions(argc, argv));
}

}  // namespace velmora::app
