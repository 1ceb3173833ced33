// SPDX-License-Identifier: MIT
// Start-up to exit: the exit codes and what the user sees by the time the window waits.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/event_wiring.h"
#include "backends/qt/qt_dialogs.h"
#include "backends/qt/qt_folder_chooser.h"
#include "backends/qt/qt_startup.h"
#include "backends/qt/qt_window.h"
#include "tests/support/qt_test_app.h"
#include "tests/support/scripted_services.h"
#include "tests/support/temp_dir.h"
#include "ui/control_names.h"
#include "ui/window_description.h"

namespace velmora::platform {
namespace {

namespace controls = ui::controls;
namespace fs = std::filesystem;

// Joins VELMORA_BINARY_DIR with the relative program path, so "/build" gives "/build/app/velmora".
// It is empty when the variable is unset, which the process tests refuse with "run through ctest".
QString BuiltProgram() {
  const char* binary_dir = std::getenv("VELMORA_BINARY_DIR");
  return binary_dir == nullptr ? QString() : QString::fromUtf8(binary_dir) + "/app/velmora";
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::TestApplication(); }
  // Fills Services from the scripted parts in the order message boxes, folder chooser, URL opener,
  // HTTP. Tests can then read back each message box that was shown.
  Services services() {
    return {scripted_.message_boxes, scripted_.folder_chooser, scripted_.url_opener, scripted_.http};
  }
  testing::ScriptedApp scripted_;
};

TEST_F(StartupTest, AWindowThatCannotBeBuiltEndsWithMinusOneAndAMessage) {
  const ui::ControlRow controls[] = {
      {"按钮1", ui::ControlKind::kButton, "分组框9", {0, 0, 10, 10}, ".."},
  };
  // Keeps the main window's own window row but swaps its controls for one button that names
  // "分组框9". The test expects building to fail before the loop: one error box naming it,
  // kExitWindowNotBuilt, and no top-level widget left behind.
  const ui::WindowDescription broken{ui::MainWindowDescription().window, controls, {}};
  bool loop_entered = false;
  StartupOptions options;
  // A probe: the flag staying false shows that the first activation, and so the loop, never came.
  options.after_first_activation = [&loop_entered](QtWindow&) { loop_entered = true; };

  EXPECT_EQ(RunMainWindow(broken, services(), app::DispatchEvent, options), ui::kExitWindowNotBuilt);
  EXPECT_FALSE(loop_entered);
  ASSERT_EQ(scripted_.message_boxes.shown.size(), 1u);
  EXPECT_NE(scripted_.message_boxes.shown[0].text.find("分组框9"), std::string::npos);
  EXPECT_EQ(scripted_.message_boxes.shown[0].style, kStyleOk | kStyleIconError);
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

// Each way of ending the program, driven from inside the running loop.
TEST_F(StartupTest, EveryWayOfClosingEndsWithZero) {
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
    // Everything is read inside the first activation, before the case closes the window. Each of
    // the three ways out must then give kExitNormal with no message box and no window left.
    options.after_first_activation = [&](QtWindow& window) {
      caption = window.widget()->windowTitle().toStdString();
      client_height = window.ClientHeight();
      version = window.label(controls::kVersionLabel).Caption();
      // With no focus widget the name is empty, so the comparison fails instead of dereferencing
      // null.
      focus = QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "";
      c.close(window);
    };
    EXPECT_EQ(RunMainWindow(ui::MainWindowDescription(), services(), app::DispatchEvent, options), ui::kExitNormal);
    EXPECT_EQ(caption, "Velmora v1.03 基础升级版");
    EXPECT_EQ(client_height, 424);
    EXPECT_EQ(version, "v1.03");
    EXPECT_EQ(focus, controls::kAdTextBox);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_TRUE(scripted_.message_boxes.shown.empty());
  }
}

TEST_F(StartupTest, TheProgramDrawsItsWindowAndEndsWithZero) {
  ASSERT_FALSE(BuiltProgram().isEmpty()) << "run through ctest";
  QTemporaryDir dir;
  const QString picture = dir.filePath("window.png");
  QProcess program;
  // Runs the real built program, which writes its screenshot into the temporary directory.
  // waitForFinished returns false if 60 seconds pass first.
  program.start(BuiltProgram(), {"--screenshot", picture});
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  const QImage image(picture);
  // The client area: the offscreen platform frames a window with 2 pixels a side, which
  // the outer width of 564 includes.
  EXPECT_EQ(image.size(), QSize(560, 424));
}

struct PlatformCase {
  const char* name;
  const char* qt_platform;
  const char* display;
  const char* wayland_display;
  PlatformChoice choice;
};

// The inputs are QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY, in that order. A non-empty
// QT_QPA_PLATFORM gives {true, ""}, leaving the user's choice alone. DISPLAY gives "xcb", with
// Wayland as the fallback when WAYLAND_DISPLAY is also set. WAYLAND_DISPLAY alone gives "wayland",
// and neither gives false.
TEST(ChoosePlatform, X11WheneverThereIsOneWaylandOnItsOwnNothingWithoutADisplay) {
  const PlatformCase cases[] = {
      {"x11", "", ":0", "", {true, "xcb"}},
      {"x11_beside_wayland", "", ":0", "wayland-0", {true, "xcb;wayland"}},
      {"wayland_only", "", "", "wayland-0", {true, "wayland"}},
      {"no_display", "", "", "", {false, ""}},
      {"the_users_own_choice", "offscreen", "", "", {true, ""}},
      {"the_users_own_choice_beside_x11", "wayland", ":0", "wayland-0", {true, ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChoosePlatform(c.qt_platform, c.display, c.wayland_display), c.choice) << c.name;
  }
}

// No display at all, or one nobody answers at: one line, and the exit of a window that
// cannot be built.
TEST(Program, WithoutAUsableDisplaySaysSoOnOneLineAndEndsWithMinusOne) {
  ASSERT_FALSE(BuiltProgram().isEmpty()) << "run through ctest";
  // Counts up from 87 to the first X display number with no socket in /tmp/.X11-unix, so that
  // display names a server nobody answers at.
  int unused = 87;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused))) ++unused;
  const struct {
    const char* name;
    QString display;
  } cases[] = {{"none", ""}, {"nobody_answers", ":" + QString::number(unused)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removes all three variables so the parent's own display cannot reach the child. Only the
    // case's DISPLAY is put back.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
    if (!c.display.isEmpty()) environment.insert("DISPLAY", c.display);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(BuiltProgram(), {});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // An exit status keeps only the low 8 bits, so -1 reads as 255.
    EXPECT_EQ(program.exitCode(), 255);  // -1
    EXPECT_EQ(program.readAllStandardError().toStdString(), std::string(kNoDisplayMessage) + "\n");
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "");
  }
}

// Every entry below `root`, as paths relative to it.
std::vector<std::string> Entries(const fs::path& root) {
  // Directories are listed as well as files, so even an empty folder created under the root shows
  // up.
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    entries.push_back(fs::relative(entry.path(), root).string());
  }
  return entries;
}

// Run in a process of its own by the test below, with a fresh home folder: the window
// with the real message boxes and folder chooser, used the way a user tries it out.
TEST(Program, UsedInAFreshHome) {
  const char* novel = std::getenv("VELMORA_FRESH_HOME_NOVEL");
  // Without the variable set by WritesNoFileOfItsOwn the test is skipped, so a plain run of the
  // suite never drives the real dialogs in the user's home.
  if (novel == nullptr) GTEST_SKIP() << "run by WritesNoFileOfItsOwn";
  testing::TestApplication();
  QtMessageBoxes message_boxes;
  QtFolderChooser folder_chooser;
  testing::ScriptedApp scripted;
  std::vector<std::string> prompts;
  std::string chosen;
  StartupOptions options;
  // Each answer_prompt arms the handler just before the click expected to raise a box. The first
  // box comes from Run with no advertisement typed. The second comes from Read Novel after the
  // cancelled chooser has emptied the folder box.
  options.after_first_activation = [&](QtWindow& window) {
    const auto click = [&window](std::string_view name) { QTest::mouseClick(window.control(name), Qt::LeftButton); };
    const auto answer_prompt = [&prompts] {
      testing::WhenOpen<QMessageBox>([&prompts](QMessageBox& box) {
        prompts.push_back(box.text().toStdString());
        box.button(QMessageBox::Ok)->click();
      });
    };
    // The chooser handler types the novel's path into the field and chooses it, so Browse fills
    // the folder box with that path.
    testing::WhenOpen<FolderChooserDialog>([novel](FolderChooserDialog& dialog) {
      dialog.path_field()->setText(QString::fromUtf8(novel));
      dialog.ChooseFromField();
    });
    click(controls::kBrowseButton);
    chosen = window.edit_box(controls::kNovelDirectoryBox).Content();
    click(controls::kReadNovelButton);
    answer_prompt();
    click(controls::kRunButton);  // no advertisement typed
    testing::WhenOpen<FolderChooserDialog>([](FolderChooserDialog& dialog) { dialog.reject(); });
    click(controls::kBrowseButton);
    answer_prompt();
    click(controls::kReadNovelButton);  // the box is empty again
    window.widget()->close();
  };
  // Real message boxes and folder chooser, with only the URL opener and HTTP scripted.
  EXPECT_EQ(
      RunMainWindow(ui::MainWindowDescription(), {message_boxes, folder_chooser, scripted.url_opener, scripted.http},
                    app::DispatchEvent, options),
      ui::kExitNormal);
  EXPECT_EQ(chosen, novel);
  EXPECT_EQ(prompts, (std::vector<std::string>{"输入小说文本中要去除的广告文本！", "先选择小说文本所在的目录！"}));
}

TEST(Program, WritesNoFileOfItsOwn) {
  testing::TestApplication();
  testing::TempDir home;
  testing::TempDir novel;
  novel.Write("第01章.txt", "正文");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The child reads this path as the folder to choose. HOME and the XDG folders all point into the
  // temporary home, so anything the program stores lands where Entries will see it.
  environment.insert("VELMORA_FRESH_HOME_NOVEL", QString::fromStdString(novel.path().string()));
  environment.insert("HOME", QString::fromStdString(home.path().string()));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home.Native(".config")));
  environment.insert("XDG_CACHE_HOME", QString::fromStdString(home.Native(".cache")));
  environment.insert("XDG_DATA_HOME", QString::fromStdString(home.Native(".local/share")));
  environment.insert("XDG_STATE_HOME", QString::fromStdString(home.Native(".local/state")));
  QProcess run;
  run.setProcessEnvironment(environment);
  // Reruns this same test binary, filtered to the child test.
  run.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=Program.UsedInAFreshHome"});
  ASSERT_TRUE(run.waitForFinished(120000));
  const std::string output = run.readAllStandardOutput().toStdString() + run.readAllStandardError().toStdString();
  EXPECT_EQ(run.exitCode(), 0) << output;
  // A skipped child also exits with 0, so the OK line is what proves the scenario actually ran.
  EXPECT_NE(output.find("[       OK ] Program.UsedInAFreshHome"), std::string::npos) << output;
  // The home must stay empty, and the novel folder must hold its one file with its text unchanged.
  EXPECT_EQ(Entries(home.path()), std::vector<std::string>{});
  EXPECT_EQ(Entries(novel.path()), std::vector<std::string>{"第01章.txt"});
  EXPECT_EQ(novel.Read("第01章.txt"), "正文");
}

}  // namespace
}  // namespace velmora::platform
