// SPDX-License-Identifier: MIT
// Start-up to exit on Windows: the exit codes, and what the user sees by the time the window
// waits.
#include "backends/win32/win32_startup.h"

#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <ole2.h>
// clang-format on

#include <functional>
#include <string>

#include "backends/win32/wide_text.h"
#include "backends/win32/win32_window.h"
#include "tests/support/scripted_services.h"
#include "ui/control_names.h"
#include "ui/window_description.h"
#include "window_level_dispatch.h"

namespace velmora::platform {
namespace {

namespace controls = ui::controls;

// OLE is initialised once for the whole test program, before the first test and released after the
// last; a failed OleInitialize fails the start of the run.
class OleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr))); }
  void TearDown() override { ::OleUninitialize(); }
};
[[maybe_unused]] ::testing::Environment* const kOle = ::testing::AddGlobalTestEnvironment(new OleEnvironment);

// Each test gets fresh scripted services, so the message boxes a run shows are recorded rather
// than shown, and the folder chooser, URL opener and HTTP calls are faked.
class Win32StartupTest : public ::testing::Test {
 protected:
  Win32Services services() {
    return {scripted_.message_boxes, scripted_.folder_chooser, scripted_.url_opener, scripted_.http};
  }
  testing::ScriptedApp scripted_;
};

// Finds a top-level window of the main window's class anywhere on the desktop; true after
// RunMainWindow returns means the run left its window undestroyed.
bool WindowOfOursIsLeft() { return ::FindWindowW(L"VelmoraMainWindow", nullptr) != nullptr; }

// Builds the lParam a real keystroke carries: the scan code in bits 16 to 23, a repeat count of 1,
// plus `flags` (bit 29 marks Alt held). Posting to the focused control sends it through the loop's
// own filtering.
void PostKey(UINT message, WPARAM key, LPARAM flags) {
  const LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC)) << 16;
  ::PostMessageW(::GetFocus(), message, key, scan | 1 | flags);
}

// The button names a container no row describes, so the window cannot be built.
TEST_F(Win32StartupTest, AWindowThatCannotBeBuiltEndsWithMinusOneAndAMessage) {
  const ui::ControlRow controls[] = {
      {"按钮1", ui::ControlKind::kButton, "分组框9", {0, 0, 10, 10}, ".."},
  };
  const ui::WindowDescription broken{ui::MainWindowDescription().window, controls, {}};
  bool loop_entered = false;
  // The last argument runs only once the message loop is waiting; it staying uncalled shows the
  // loop was never entered.
  EXPECT_EQ(RunMainWindow(broken, services(), testing::WindowLevelDispatch,
                          [&loop_entered](Win32Window&) { loop_entered = true; }),
            ui::kExitWindowNotBuilt);
  EXPECT_FALSE(loop_entered);
  ASSERT_EQ(scripted_.message_boxes.shown.size(), 1u);
  EXPECT_NE(scripted_.message_boxes.shown[0].text.find("分组框9"), std::string::npos);
  EXPECT_EQ(scripted_.message_boxes.shown[0].style, kStyleOk | kStyleIconError);
  EXPECT_FALSE(WindowOfOursIsLeft());
}

// Each way of ending the program, driven from inside the running loop.
TEST_F(Win32StartupTest, EveryWayOfClosingEndsWithZero) {
  const struct {
    const char* label;
    std::function<void(Win32Window&)> close;
  } cases[] = {
      {"Esc", [](Win32Window&) { PostKey(WM_KEYDOWN, VK_ESCAPE, 0); }},
      {"exit button", [](Win32Window& w) { ::PostMessageW(w.control(controls::kExitButton), BM_CLICK, 0, 0); }},
      {"close button", [](Win32Window& w) { ::PostMessageW(w.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"Alt+F4", [](Win32Window&) { PostKey(WM_SYSKEYDOWN, VK_F4, 1 << 29); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string caption, version, focus;
    int client_height = 0;
    bool shown = false;
    // The callback reads caption, version label, client height and focus as the user sees them at
    // the wait, then posts the close, which the running loop then handles.
    const int code =
        RunMainWindow(ui::MainWindowDescription(), services(), testing::WindowLevelDispatch, [&](Win32Window& window) {
          wchar_t text[64] = {};
          ::GetWindowTextW(window.hwnd(), text, 64);
          caption = Utf8FromWide(text);
          version = window.label(controls::kVersionLabel).Caption();
          client_height = window.ClientHeight();
          focus = std::string(window.NameOf(::GetFocus()));
          shown = ::IsWindowVisible(window.hwnd()) != FALSE;
          c.close(window);
        });
    EXPECT_EQ(code, ui::kExitNormal);
    EXPECT_EQ(caption, "Velmora v1.03 基础升级版");
    EXPECT_EQ(version, "v1.03");
    EXPECT_EQ(client_height, 424);
    EXPECT_EQ(focus, controls::kAdTextBox);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(WindowOfOursIsLeft());
  }
  // Checked over every case together: no way of closing asks anything of the user.
  EXPECT_TRUE(scripted_.message_boxes.shown.empty());
}

TEST(Win32Session, MakesTheProgramFolderCurrent) {
  wchar_t before[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, before);
  ::SetCurrentDirectoryW(L"C:\\");
  {
    const Win32Session session;
    wchar_t program[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring folder(program);
    // Cuts at the last backslash, so a module path such as C:\app\t.exe gives C:\app, with no
    // trailing backslash.
    folder.resize(folder.find_last_of(L'\\'));
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    // Compared without case, since the two calls may spell the path's letters differently.
    EXPECT_EQ(_wcsicmp(current, folder.c_str()), 0);
  }
  ::SetCurrentDirectoryW(before);
}

}  // namespace
}  // namespace velmora::platform
