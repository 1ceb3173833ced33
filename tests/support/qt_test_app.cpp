// SPDX-License-Identifier: MIT
#include "tests/support/qt_test_app.h"

#include <QApplication>
#include <cstdlib>

#include "backends/qt/qt_startup.h"

namespace velmora::testing {

QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "velmora-test";
  static char* argv[] = {name, nullptr};
  // Kept for the whole process, as the program keeps its own.
  static platform::DesktopApplication* desktop = [] {
    auto opened = platform::DesktopApplication::Open(argc, argv);
    if (!opened) std::abort();
    return opened.release();
  }();
  (void)desktop;
  return *qApp;
}

}  // namespace velmora::testing
