// SPDX-License-Identifier: MIT
// The message box, the folder browser and the browser opener over the real Win32 calls,
// answered from a hook that acts on each dialog once it is active, as a user would.
#include "backends/win32/win32_dialogs.h"

#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>
// clang-format on

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/win32/wide_text.h"

namespace velmora::platform {
namespace {

class OleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr))); }
  void TearDown() override { ::OleUninitialize(); }
};
[[maybe_unused]] ::testing::Environment* const kOle = ::testing::AddGlobalTestEnvironment(new OleEnvironment);

std::string TextOf(HWND window) {
  wchar_t text[512] = {};
  ::GetWindowTextW(window, text, 512);
  return Utf8FromWide(text);
}

// Runs `act` on every dialog box the thread activates while the object lives, with the
// number of boxes acted on before it.
class WhenDialogActive {
 public:
  explicit WhenDialogActive(std::function<void(HWND, int)> act) : act_(std::move(act)) {
    current_ = this;
    hook_ = ::SetWindowsHookExW(WH_CBT, Hook, nullptr, ::GetCurrentThreadId());
  }
  ~WhenDialogActive() {
    ::UnhookWindowsHookEx(hook_);
    current_ = nullptr;
  }
  int acted() const { return acted_; }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_ACTIVATE && current_ != nullptr) {
      HWND window = reinterpret_cast<HWND>(wparam);
      wchar_t name[16] = {};
      ::GetClassNameW(window, name, 16);
      if (std::wstring_view(name) == L"#32770") current_->act_(window, current_->acted_++);
    }
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
  }
  static inline WhenDialogActive* current_ = nullptr;
  std::function<void(HWND, int)> act_;
  HHOOK hook_ = nullptr;
  int acted_ = 0;
};

// Presses `button` of `box`; WM_CLOSE stands for its close button, IDCANCEL for Esc.
void Press(HWND box, UINT button) {
  if (button == WM_CLOSE) {
    ::PostMessageW(box, WM_CLOSE, 0, 0);
  } else {
    ::PostMessageW(box, WM_COMMAND, button, 0);
  }
}

TEST(Win32MessageBoxes, ShowTheTextAndTitleAndGiveTheButtonPressed) {
  const struct {
    const char* label;
    unsigned style;
    std::vector<UINT> presses;  // one per box shown
    int expected;
  } cases[] = {
      {"Yes of a question", kStyleYesNo | kStyleIconInformation, {IDYES}, kButtonYes},
      {"No of a question", kStyleYesNo | kStyleIconInformation, {IDNO}, kButtonNo},
      {"OK of an error", kStyleOk | kStyleIconError, {IDOK}, kButtonOk},
      {"the close button of an OK box counts as OK", kStyleOk | kStyleIconInformation, {WM_CLOSE}, kButtonOk},
      {"Esc in an OK box counts as OK", kStyleOk | kStyleIconError, {IDCANCEL}, kButtonOk},
      {"a question is asked again until answered",
       kStyleYesNo | kStyleIconInformation,
       {WM_CLOSE, IDCANCEL, IDNO},
       kButtonNo},
      {"Cancel where there is one", 0x1 /* MB_OKCANCEL */, {WM_CLOSE}, kButtonCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> titles, texts;
    HWND owner = reinterpret_cast<HWND>(1);
    WhenDialogActive answer([&](HWND box, int index) {
      titles.push_back(TextOf(box));
      texts.push_back(TextOf(::GetDlgItem(box, 0xFFFF)));
      owner = ::GetWindow(box, GW_OWNER);
      Press(box, index < static_cast<int>(c.presses.size()) ? c.presses[static_cast<std::size_t>(index)] : IDOK);
    });
    Win32MessageBoxes boxes;
    EXPECT_EQ(boxes.Show("本地版本：v1.03 最新版本：v2.0 是否升级？\r\n第二行", "提示", c.style), c.expected);
    EXPECT_EQ(answer.acted(), static_cast<int>(c.presses.size()));
    EXPECT_EQ(titles, std::vector<std::string>(c.presses.size(), "提示"));
    EXPECT_EQ(texts, std::vector<std::string>(c.presses.size(), "本地版本：v1.03 最新版本：v2.0 是否升级？\r\n第二行"));
    EXPECT_EQ(owner, nullptr);  // no window of the thread is active
  }
}

TEST(Win32MessageBoxes, AreOwnedByTheActiveWindow) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::SetActiveWindow(window);
  ASSERT_EQ(::GetActiveWindow(), window);
  HWND owner = nullptr;
  WhenDialogActive answer([&](HWND box, int) {
    owner = ::GetWindow(box, GW_OWNER);
    Press(box, IDOK);
  });
  EXPECT_EQ(Win32MessageBoxes().Show("任务完成！", "提示", kStyleIconInformation), kButtonOk);
  EXPECT_EQ(owner, window);
  ::DestroyWindow(window);
}

// Runs `check` from the thread's message loop (a modal dialog's too) until it gives true:
// each try goes round the queue once, so what the dialog has queued meanwhile is done before
// the next.
class UntilTrue {
 public:
  explicit UntilTrue(std::function<bool()> check) : check_(std::move(check)) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = Procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"VelmoraTestUntilTrue";
    ::RegisterClassW(&window_class);
    window_ = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                window_class.hInstance, nullptr);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::PostMessageW(window_, WM_APP, 0, 0);
  }
  ~UntilTrue() { ::DestroyWindow(window_); }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<UntilTrue*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message != WM_APP || self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
    if (!self->check_()) ::PostMessageW(window, WM_APP, 0, 0);
    return 0;
  }
  std::function<bool()> check_;
  HWND window_ = nullptr;
};

// The text of the item selected in the folder tree of `dialog`.
std::wstring SelectedFolderName(HWND dialog) {
  HWND tree = nullptr;
  ::EnumChildWindows(
      dialog,
      [](HWND child, LPARAM found) {
        wchar_t name[32] = {};
        ::GetClassNameW(child, name, 32);
        if (std::wstring_view(name) != WC_TREEVIEWW) return TRUE;
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&tree));
  if (tree == nullptr) return {};
  const auto item = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (item == nullptr) return {};
  wchar_t text[MAX_PATH] = {};
  TVITEMW query{};
  query.mask = TVIF_TEXT;
  query.hItem = item;
  query.pszText = text;
  query.cchTextMax = MAX_PATH;
  ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
  return text;
}

// A folder under C:\ whose name holds a character outside the GBK code page, made for one
// test and removed after it.
class FolderChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = L"C:\\velmora-chooser-" + std::to_wstring(::GetCurrentProcessId());
    folder_ = root_ + L"\\\u5C0F\u8BF4\uD55C";  // 小说한
    ASSERT_TRUE(::CreateDirectoryW(root_.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
  }
  void TearDown() override {
    ::RemoveDirectoryW(folder_.c_str());
    ::RemoveDirectoryW(root_.c_str());
  }

  // Opens the chooser on `start`, presses `button` once its tree shows `start` selected (the
  // tree may fill in after the dialog shows), and gives what it chose.
  std::optional<std::string> ChooseFrom(const std::wstring& start, UINT button, const FolderRequest& request) {
    SHFILEINFOW info{};
    ::SHGetFileInfoW(start.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME);
    const std::wstring shown_name = info.szDisplayName;
    std::unique_ptr<UntilTrue> press;
    WhenDialogActive answer([&](HWND dialog, int) {
      dialog_ = dialog;
      for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (TextOf(child) == request.instruction) instruction_shown_ = true;
        wchar_t name[16] = {};
        ::GetClassNameW(child, name, 16);
        if (_wcsicmp(name, L"Edit") == 0 && ::IsWindowVisible(child)) edit_box_shown_ = true;
      }
      int tries = 100000;  // rounds of the queue, then the button is pressed anyway
      press = std::make_unique<UntilTrue>([dialog, button, shown_name, tries, this]() mutable {
        selected_ = SelectedFolderName(dialog);
        if (selected_ != shown_name && --tries > 0) return false;
        Press(dialog, button);
        return true;
      });
    });
    int initialised = 0;
    const std::optional<std::string> chosen = Win32FolderChooser().Choose(request, [&](FolderDialog& dialog) {
      ++initialised;
      dialog.SelectPath(Utf8FromWide(start));
    });
    EXPECT_EQ(answer.acted(), 1);
    EXPECT_EQ(initialised, 1);
    EXPECT_EQ(selected_, shown_name) << "the tree never showed the start folder selected; pressed anyway";
    return chosen;
  }

  std::wstring root_;
  std::wstring selected_;
  std::wstring folder_;
  HWND dialog_ = nullptr;
  bool instruction_shown_ = false;
  bool edit_box_shown_ = false;
};

const FolderRequest kNovelRequest{"选择小说目录：", false, false, true};

TEST_F(FolderChooserTest, GivesTheSelectedFolderExactly) {
  EXPECT_EQ(ChooseFrom(folder_, IDOK, kNovelRequest), Utf8FromWide(folder_));
  EXPECT_TRUE(instruction_shown_);
  EXPECT_FALSE(edit_box_shown_);
  EXPECT_EQ(::GetWindow(dialog_, GW_OWNER), nullptr);
}

TEST_F(FolderChooserTest, TheDriveRootKeepsItsBackslash) {
  EXPECT_EQ(ChooseFrom(L"C:\\", IDOK, kNovelRequest), "C:\\");
}

TEST_F(FolderChooserTest, CancelGivesNothing) { EXPECT_EQ(ChooseFrom(folder_, IDCANCEL, kNovelRequest), std::nullopt); }

TEST(Win32UrlOpener, SaysWhenTheShellCannotOpen) {
  EXPECT_FALSE(Win32UrlOpener().Open("C:\\velmora-no-such-file-\xED\x95\x9C.txt"));
}

}  // namespace
}  // namespace velmora::platform
