// The one QApplication of a GUI test process, created on first use.
#pragma once

class QApplication;

namespace velmora::testing {

QApplication& TestApplication();

}  // namespace velmora::testing
