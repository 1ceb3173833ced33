/*
 * TestApplication builds the process's single QApplication on its first call, with argc, argv and
 * the name kept static, and returns that same instance afterwards.
 */
#include "tests/app/qt_test_app.h"

#include <QApplication>

namespace velmora::testing {

QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "velmora-test";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    auto* created = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return created;
  }();
  return *application;
}

}  // namespace velmora::testing
