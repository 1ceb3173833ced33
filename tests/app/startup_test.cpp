// Start-up to exit: the exit codes and what the user sees by the time the window waits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/control_names.h"
#include "app/window_description.h"
#include "platform/qt/qt_startup.h"
#include "platform/qt/qt_window.h"
#include "tests/app/qt_test_app.h"
#include "tests/support/scripted_services.h"

namespace velmora::platform {
namespace {

namespace controls = app::controls;

// SetUp makes sure the QApplication exists before each test; services() passes the scripted fakes,
// and scripted_ keeps the message boxes they show.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::TestApplication(); }
  Services services() {
    return {scripted_.message_boxes, scripted_.folder_chooser, scripted_.url_opener, scripted_.http};
  }
  testing::ScriptedApp scripted_;
};

TEST_F(StartupTest, AWindowThatCannotBeBuiltEndsWithMinusOneAndAMessage) {
  // The only control refers to 分组框9, which no row of this description declares, so the window
  // cannot be built from it.
  const app::ControlRow controls[] = {
      {"按钮1", app::ControlKind::kButton, "分组框9", {0, 0, 10, 10}, ".."},
  };
  // The main window's own settings with the broken rows in place of its controls.
  const app::WindowDescription broken{app::MainWindowDescription().window, controls, {}};
  bool loop_entered = false;
  StartupOptions options;
  options.after_first_activation = [&loop_entered](QtWindow&) { loop_entered = true; };

  // Building fails before the loop starts, so the activation callback never runs; one OK error box
  // names the bad control, and no top-level widget is left.
  EXPECT_EQ(RunMainWindow(broken, services(), options), kExitWindowNotBuilt);
  EXPECT_FALSE(loop_entered);
  ASSERT_EQ(scripted_.message_boxes.shown.size(), 1u);
  EXPECT_NE(scripted_.message_boxes.shown[0].text.find("分组框9"), std::string::npos);
  EXPECT_EQ(scripted_.message_boxes.shown[0].style, kStyleOk | kStyleIconError);
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

// Each way of ending the program, driven from inside the running loop.
TEST_F(StartupTest, EveryWayOfClosingEndsWithZero) {
  // Each case closes the window in a different way from inside the activation callback, and each
  // must still return kExitNormal.
  const struct {
    const char* label;
    std::function<void(QtWindow&)> close;
  } cases[] = {
      {"Esc", [](QtWindow&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
      {"exit button", [](QtWindow& w) { QTest::mouseClick(w.control(controls::kExitButton), Qt::LeftButton); }},
      {"close button", [](QtWindow& w) { w.widget()->close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string caption, version, focus;
    int client_height = 0;
    StartupOptions options;
    // Records what the user sees once the window is first active and then closes it; RunMainWindow
    // returns when the loop ends.
    options.after_first_activation = [&](QtWindow& window) {
      caption = window.widget()->windowTitle().toStdString();
      client_height = window.ClientHeight();
      version = window.label(controls::kVersionLabel).Caption();
      focus = QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "";
      c.close(window);
    };
    EXPECT_EQ(RunMainWindow(app::MainWindowDescription(), services(), options), kExitNormal);
    EXPECT_EQ(caption, "Velmora v1.03 基础升级版");
    // 424 is the client height, the same height the screenshot test below expects.
    EXPECT_EQ(client_height, 424);
    EXPECT_EQ(version, "v1.03");
    // The ad text box has focus at start, so the Esc case's key press goes to it.
    EXPECT_EQ(focus, controls::kAdTextBox);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_TRUE(scripted_.message_boxes.shown.empty());
  }
}

TEST_F(StartupTest, TheProgramDrawsItsWindowAndEndsWithZero) {
  // ctest sets this variable; without it the built program cannot be found.
  const char* binary_dir = std::getenv("VELMORA_BINARY_DIR");
  ASSERT_NE(binary_dir, nullptr) << "run through ctest";
  QTemporaryDir dir;
  const QString picture = dir.filePath("window.png");
  QProcess program;
  program.start(QString::fromUtf8(binary_dir) + "/app/velmora", {"--screenshot", picture});
  // Waits up to 60 seconds for the program to save its screenshot and exit.
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  const QImage image(picture);
  // The picture is the window's 564 by 424 client area.
  EXPECT_EQ(image.size(), QSize(564, 424));
}

}  // namespace
}  // namespace velmora::platform
