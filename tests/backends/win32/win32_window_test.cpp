// SPDX-License-Identifier: MIT
// The Win32 window built from its description, checked against the live control tree and
// driven through the messages a user's keys and clicks make. Runs in process; under Wine
// without a display the windows live on its null graphics driver.
#include "backends/win32/win32_window.h"

#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "backends/win32/wide_text.h"
#include "backends/win32/win32_controls.h"
#include "handlers/window_handlers.h"
#include "tests/support/scripted_services.h"
#include "tests/support/wine.h"
#include "ui/app_context.h"
#include "ui/control_names.h"
#include "ui/window_description.h"
#include "velmora/config.h"
#include "window_level_dispatch.h"

namespace velmora::platform {
namespace {

namespace controls = ui::controls;
using ui::ControlEvent;
using ui::ControlKind;

// OLE for the whole test program, as start-up initialises it for the program.
class OleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr))); }
  void TearDown() override { ::OleUninitialize(); }
};
[[maybe_unused]] ::testing::Environment* const kOle = ::testing::AddGlobalTestEnvironment(new OleEnvironment);

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  ::GetClassNameW(window, name, 256);
  return name;
}

std::string TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf8FromWide(text);
}

DWORD StyleOf(HWND window) { return static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)); }
DWORD ExtendedStyleOf(HWND window) { return static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)); }

// What each kind of control must be in the system's terms: its window class, the style bits
// it must carry (`type` is the part under the kind's type mask), and its extended style.
struct Expected {
  std::wstring window_class;
  DWORD type_mask = 0;
  DWORD type = 0;
  DWORD style = 0;
  DWORD absent = 0;
  DWORD extended = 0;
};

Expected ExpectedFor(const ui::ControlRow& row) {
  const bool wrap = row.style & ui::kWordWrap;
  switch (row.kind) {
    case ControlKind::kPictureBox:
      return {L"VelmoraPictureBox"};
    case ControlKind::kGroupBox:
      return {L"Button", BS_TYPEMASK, BS_GROUPBOX};
    case ControlKind::kShapeBox:
      return {L"VelmoraShapeBox"};
    case ControlKind::kLabel:
      return {L"Static", SS_TYPEMASK, wrap ? DWORD(SS_LEFT) : DWORD(SS_LEFTNOWORDWRAP),
              DWORD(SS_NOPREFIX | SS_NOTIFY | (wrap ? 0 : SS_CENTERIMAGE))};
    case ControlKind::kEditBox: {
      Expected edit{L"Edit", 0, 0, 0, 0, WS_EX_CLIENTEDGE};
      if (row.style & ui::kMultiLine) {
        edit.style |= ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL;
      } else {
        edit.style |= ES_AUTOHSCROLL;
        edit.absent |= ES_MULTILINE;
      }
      if (row.style & ui::kReadOnly) {
        edit.style |= ES_READONLY;
      } else {
        edit.absent |= ES_READONLY;
      }
      edit.absent |= ES_NOHIDESEL;  // the selection hides with the focus
      return edit;
    }
    case ControlKind::kButton:
      return {L"Button", BS_TYPEMASK, BS_PUSHBUTTON};  // and not BS_DEFPUSHBUTTON
    case ControlKind::kCheckBox:
      return {L"Button", BS_TYPEMASK, BS_AUTOCHECKBOX};
    case ControlKind::kRadioButton:
      return {L"Button", BS_TYPEMASK, BS_AUTORADIOBUTTON};
    case ControlKind::kListBox:
      // The scroll bar shows once the items overflow (ListItemsShowTheirText...).
      return {L"ListBox", 0, 0, LBS_NOINTEGRALHEIGHT, LBS_SORT | LBS_MULTIPLESEL | LBS_EXTENDEDSEL, WS_EX_CLIENTEDGE};
    case ControlKind::kProgressBar:
      return {L"msctls_progress32", 0, 0, 0, PBS_SMOOTH | PBS_VERTICAL, WS_EX_STATICEDGE};
    case ControlKind::kHyperlink:
      return {L"VelmoraLink"};
    case ControlKind::kCheckList:
    case ControlKind::kColumnList:
    case ControlKind::kTextView:
      break;  // the library window's kinds: this backend builds none of them yet
  }
  return {};
}

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<Win32Window>> built = Win32Window::Build(ui::MainWindowDescription(), services_.url_opener);
    ASSERT_TRUE(built.ok()) << built.error().text;
    window_ = std::move(built.value());
    ASSERT_NE(window_, nullptr);
    context_.emplace(ui::AppContext{*window_, services_.message_boxes, services_.folder_chooser, services_.url_opener,
                                    services_.http});
    window_->SetEventSink([this](std::string_view control, ControlEvent event) {
      events_.emplace_back(std::string(control), event);
      testing::WindowLevelDispatch(*context_, control, event);
    });
  }
  void TearDown() override {
    window_.reset();
    Pump();
  }

  // Shown and active; the first activation has run its handler.
  void ShowActive() {
    window_->Show();
    Pump();
    ASSERT_EQ(::GetActiveWindow(), window_->hwnd());
  }

  void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchFiltered(message);
  }

  HWND W(std::string_view name) const {
    HWND control = window_->control(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  std::string Focused() const { return std::string(window_->NameOf(::GetFocus())); }

  // A key press as the keyboard makes it: down into the queue of the focused window, with
  // the modifier keys held meanwhile, then up; the loop takes both.
  void Press(WPARAM key, bool ctrl = false, bool shift = false, bool alt = false) {
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    BYTE held[256];
    std::copy(std::begin(keys), std::end(keys), std::begin(held));
    held[VK_CONTROL] = ctrl ? 0x80 : 0;
    held[VK_SHIFT] = shift ? 0x80 : 0;
    held[VK_MENU] = alt ? 0x80 : 0;
    ::SetKeyboardState(held);
    HWND focus = ::GetFocus();
    ASSERT_NE(focus, nullptr);
    const LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageW(focus, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, scan | 1 | (alt ? (1 << 29) : 0));
    ::PostMessageW(focus, alt ? WM_SYSKEYUP : WM_KEYUP, key, scan | 1 | (alt ? (1 << 29) : 0) | (3u << 30));
    Pump();
    ::SetKeyboardState(keys);
  }

  void Type(std::wstring_view text) {
    for (const wchar_t c : text) ::PostMessageW(::GetFocus(), WM_CHAR, c, 1);
    Pump();
  }

  // A click of the left button where `name` shows its centre (or `at`, in its client
  // coordinates), delivered to whichever window the system finds there.
  HWND Click(std::string_view name, std::optional<POINT> at = std::nullopt) {
    HWND control = W(name);
    RECT client;
    ::GetClientRect(control, &client);
    POINT point = at.value_or(POINT{client.right / 2, client.bottom / 2});
    ::ClientToScreen(control, &point);
    HWND target = ::WindowFromPoint(point);
    ::ScreenToClient(target, &point);
    const LPARAM where = MAKELPARAM(point.x, point.y);
    ::PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, where);
    ::PostMessageW(target, WM_LBUTTONUP, 0, where);
    Pump();
    return target;
  }

  int Count(std::string_view control, ControlEvent event) const {
    return static_cast<int>(std::count(events_.begin(), events_.end(), std::pair{std::string(control), event}));
  }

  testing::ScriptedApp services_;
  std::unique_ptr<Win32Window> window_;
  std::optional<ui::AppContext> context_;
  std::vector<std::pair<std::string, ControlEvent>> events_;
};

TEST_F(Win32WindowTest, ControlTreeMatchesTheDescription) {
  HWND main = window_->hwnd();
  // One font for every control: the system's dialog font, at the display's scale (here the
  // system's).
  auto* const font = reinterpret_cast<HFONT>(::SendMessageW(W(controls::kRunButton), WM_GETFONT, 0, 0));
  LOGFONTW stock{};
  LOGFONTW own{};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof stock, &stock);
  ::GetObjectW(font, sizeof own, &own);
  EXPECT_EQ(std::wstring(own.lfFaceName), std::wstring(stock.lfFaceName));
  EXPECT_EQ(own.lfHeight, stock.lfHeight);
  std::vector<LONG_PTR> ids;
  for (const ui::ControlRow& row : ui::MainWindowDescription().controls) {
    SCOPED_TRACE(std::string(row.name));
    HWND control = W(row.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(window_->NameOf(control), row.name);
    HWND parent = row.container == ui::kMainWindow ? main : W(row.container);
    EXPECT_EQ(::GetParent(control), parent);

    RECT rect;
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    const ui::Geometry& g = row.geometry;
    const int dpi = window_->Dpi();  // 96 unless the tests run on a scaled display
    EXPECT_EQ(rect.left, ::MulDiv(g.left, dpi, 96));
    EXPECT_EQ(rect.top, ::MulDiv(g.top, dpi, 96));
    EXPECT_EQ(rect.right - rect.left, ::MulDiv(g.width, dpi, 96));
    EXPECT_EQ(rect.bottom - rect.top, ::MulDiv(g.height, dpi, 96));

    const Expected expected = ExpectedFor(row);
    EXPECT_EQ(_wcsicmp(ClassOf(control).c_str(), expected.window_class.c_str()), 0) << Utf8FromWide(ClassOf(control));
    const DWORD style = StyleOf(control);
    EXPECT_EQ(style & expected.type_mask, expected.type);
    EXPECT_EQ(style & expected.style, expected.style);
    EXPECT_EQ(style & expected.absent, 0u);
    EXPECT_EQ(ExtendedStyleOf(control) & expected.extended, expected.extended);
    // The system keeps WS_TABSTOP on the selected radio button of a group only.
    const bool stop = row.kind == ControlKind::kRadioButton ? (row.style & ui::kChecked) : (row.style & ui::kTabStop);
    EXPECT_EQ((style & WS_TABSTOP) != 0, stop);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_FALSE(style & WS_DISABLED);
    if (row.kind != ControlKind::kPictureBox) {
      EXPECT_EQ(TextOf(control), row.caption);
    }
    if (row.kind == ControlKind::kCheckBox || row.kind == ControlKind::kRadioButton) {
      EXPECT_EQ(::SendMessageW(control, BM_GETCHECK, 0, 0), (row.style & ui::kChecked) ? BST_CHECKED : BST_UNCHECKED);
    }
    EXPECT_EQ(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)), font);
    ids.push_back(::GetWindowLongPtrW(control, GWLP_ID));
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "control identifiers repeat";

  EXPECT_EQ(window_->progress_bar(controls::kProgressBar).Position(), 0);
  EXPECT_EQ(::SendMessageW(W(controls::kProgressBar), PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_EQ(window_->list_box(controls::kChapterList).Count(), 0);
  EXPECT_EQ(window_->label(controls::kChapterCountLabel).Caption(), "章节数： 0 篇");
  const std::string_view about = ui::FindControl(ui::MainWindowDescription(), "标签6")->caption;
  EXPECT_NE(about.find("Tarnwick\r\n"), std::string_view::npos);
  EXPECT_EQ(window_->label("标签6").Caption(), about);
}

TEST_F(Win32WindowTest, MainWindowIsAFixedSizeCentredWindowWithoutMaximiseButton) {
  HWND main = window_->hwnd();
  const DWORD style = StyleOf(main);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), DWORD(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME | WS_CHILD | WS_VISIBLE), 0u);  // hidden until shown
  EXPECT_EQ(ExtendedStyleOf(main) & WS_EX_TOPMOST, 0u);
  EXPECT_TRUE(TextOf(main).empty());
  EXPECT_EQ(::GetWindow(main, GW_OWNER), nullptr);  // a task-bar button of its own
  EXPECT_EQ(::GetClassLongPtrW(main, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);

  // 564 x 450 at 100%, grown with the display's scale when the tests run on a scaled one.
  const int width = ::MulDiv(564, window_->Dpi(), 96);
  const int height = ::MulDiv(450, window_->Dpi(), 96);
  RECT outer;
  ::GetWindowRect(main, &outer);
  EXPECT_EQ(outer.right - outer.left, width);
  EXPECT_EQ(outer.bottom - outer.top, height);
  const ui::Point corner =
      ui::CentredPosition(::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN), width, height);
  EXPECT_EQ(outer.left, corner.x);
  EXPECT_EQ(outer.top, corner.y);

  auto* icon = reinterpret_cast<HICON>(::SendMessageW(main, WM_GETICON, ICON_BIG, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(::GetIconInfo(icon, &info));
  BITMAP colour{};
  ASSERT_TRUE(::GetObjectW(info.hbmColor, sizeof colour, &colour));
  EXPECT_EQ(colour.bmWidth, 32);
  EXPECT_EQ(colour.bmHeight, 32);
  EXPECT_EQ(colour.bmBitsPixel, 32);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  EXPECT_NE(::SendMessageW(main, WM_GETICON, ICON_SMALL, 0), 0);
}

TEST_F(Win32WindowTest, SiblingsAreStackedTopmostFirstAndTheUpperOneGetsTheMouse) {
  std::map<std::string_view, std::vector<std::string_view>> described;  // per container, topmost first
  for (const ui::ControlRow& row : ui::MainWindowDescription().controls) described[row.container].push_back(row.name);
  for (const auto& [container, names] : described) {
    SCOPED_TRACE(std::string(container));
    HWND parent = container == ui::kMainWindow ? window_->hwnd() : W(container);
    std::vector<std::string_view> stacked;
    for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
      stacked.push_back(window_->NameOf(child));
    }
    EXPECT_EQ(stacked, names);
  }
  ShowActive();
  // 按钮5 lies over 标签6; the version label over the banner, and it keeps the mouse.
  EXPECT_EQ(Click(controls::kUpdateButton), W(controls::kUpdateButton));
  EXPECT_EQ(Count(controls::kUpdateButton, ControlEvent::kClicked), 1);
  EXPECT_EQ(Click(controls::kVersionLabel), W(controls::kVersionLabel));
  EXPECT_TRUE(services_.url_opener.opened.empty());
  EXPECT_EQ(Click(controls::kBanner, POINT{100, 40}), W(controls::kBanner));
  EXPECT_EQ(services_.url_opener.opened, std::vector<std::string>{config::kAuthorSiteAddress});
}

TEST_F(Win32WindowTest, TabWalksTheFocusOrderBothWaysAndWraps) {
  ShowActive();
  const auto& order = ui::MainWindowDescription().focus_order;
  window_->SetFocus("编辑框1");
  std::vector<std::string> forward;
  for (std::size_t i = 0; i < order.size(); ++i) {
    Press(VK_TAB);
    forward.push_back(Focused());
  }
  std::vector<std::string> expected(order.begin() + 1, order.end());
  expected.emplace_back(order.front());
  EXPECT_EQ(forward, expected);

  std::vector<std::string> backward;
  for (std::size_t i = 0; i < order.size(); ++i) {
    Press(VK_TAB, false, true);
    backward.push_back(Focused());
  }
  std::vector<std::string> reversed(order.rbegin(), order.rend());
  EXPECT_EQ(backward, reversed);

  // Moving the focus selects no radio button and clicks nothing.
  EXPECT_TRUE(window_->toggle("单选框1").IsChecked());
  EXPECT_TRUE(window_->toggle("单选框4").IsChecked());
  EXPECT_FALSE(window_->toggle("单选框2").IsChecked());
  EXPECT_FALSE(window_->toggle("单选框5").IsChecked());
  for (std::string_view radio : {"单选框1", "单选框2", "单选框3", "单选框4", "单选框5"}) {
    EXPECT_EQ(Count(radio, ControlEvent::kClicked), 0) << radio;
  }
  // Some systems tell of an unselected radio button that receives the focus as if it had
  // been clicked.
  HWND unselected = W("单选框2");
  ::SendMessageW(window_->hwnd(), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(unselected), BN_CLICKED),
                 reinterpret_cast<LPARAM>(unselected));
  EXPECT_EQ(Count("单选框2", ControlEvent::kClicked), 0);

  // A disabled control is not a stop; Tab in the multi-line box moves on too.
  ::EnableWindow(W("按钮1"), FALSE);
  window_->SetFocus("编辑框1");
  Press(VK_TAB);
  EXPECT_EQ(Focused(), "列表框1");
  window_->SetFocus(controls::kAdTextBox);
  Press(VK_TAB);
  EXPECT_EQ(Focused(), "单选框1");
  EXPECT_TRUE(window_->edit_box(controls::kAdTextBox).Content().empty());
}

TEST_F(Win32WindowTest, RadioGroupsAreIndependent) {
  ShowActive();
  const auto checked = [this](std::string_view name) { return window_->toggle(name).IsChecked(); };
  Click("单选框2");
  EXPECT_FALSE(checked("单选框1"));
  EXPECT_TRUE(checked("单选框2"));
  EXPECT_TRUE(checked("单选框4"));
  EXPECT_FALSE(checked("单选框5"));
  EXPECT_TRUE(checked("单选框3"));

  Click("单选框5");
  EXPECT_FALSE(checked("单选框4"));
  EXPECT_TRUE(checked("单选框5"));
  EXPECT_TRUE(checked("单选框2"));

  // Clicking the selected button, or the only one of its group, keeps it selected.
  Click("单选框5");
  Click("单选框3");
  EXPECT_TRUE(checked("单选框5"));
  EXPECT_TRUE(checked("单选框3"));
  EXPECT_EQ(Count("单选框5", ControlEvent::kClicked), 2);
}

TEST_F(Win32WindowTest, ArrowKeysSelectWithinTheGroupAndDeliverTheClick) {
  ShowActive();
  window_->SetFocus("单选框1");
  Press(VK_RIGHT);
  EXPECT_EQ(Focused(), "单选框2");
  EXPECT_TRUE(window_->toggle("单选框2").IsChecked());
  EXPECT_FALSE(window_->toggle("单选框1").IsChecked());
  EXPECT_EQ(Count("单选框2", ControlEvent::kClicked), 1);
  Press(VK_DOWN);  // wraps
  EXPECT_EQ(Focused(), "单选框1");
  EXPECT_TRUE(window_->toggle("单选框1").IsChecked());
  EXPECT_FALSE(window_->toggle("单选框2").IsChecked());
  // The width group is untouched by the mode group.
  EXPECT_TRUE(window_->toggle("单选框4").IsChecked());

  window_->SetFocus("单选框4");
  Press(VK_UP);
  EXPECT_EQ(Focused(), "单选框5");
  EXPECT_TRUE(window_->toggle("单选框5").IsChecked());
  EXPECT_FALSE(window_->toggle("单选框4").IsChecked());
  EXPECT_TRUE(window_->toggle("单选框1").IsChecked());

  window_->SetFocus("单选框3");
  Press(VK_LEFT);
  EXPECT_EQ(Focused(), "单选框3");
  EXPECT_TRUE(window_->toggle("单选框3").IsChecked());
  EXPECT_EQ(Count("单选框3", ControlEvent::kClicked), 0);

  // Arrows on a push button or the check box neither move the focus nor click.
  window_->SetFocus("按钮1");
  Press(VK_RIGHT);
  EXPECT_EQ(Focused(), "按钮1");
  window_->SetFocus(controls::kAlwaysOnTopBox);
  Press(VK_DOWN);
  EXPECT_EQ(Focused(), controls::kAlwaysOnTopBox);
  EXPECT_EQ(Count("按钮1", ControlEvent::kClicked), 0);
  EXPECT_EQ(Count(controls::kAlwaysOnTopBox, ControlEvent::kClicked), 0);
}

TEST_F(Win32WindowTest, EnterBreaksLinesOnlyInTheAdTextBoxAndSpaceClicks) {
  ShowActive();
  window_->SetFocus(controls::kAdTextBox);
  Type(L"ab");
  Press(VK_RETURN);
  Type(L"c\u4E2D\u00A0");
  EXPECT_EQ(window_->edit_box(controls::kAdTextBox).Content(), "ab\r\nc中\xC2\xA0");
  EXPECT_EQ(Focused(), controls::kAdTextBox);

  window_->edit_box(controls::kAdTextBox).SetContent("x\r\ny");
  EXPECT_EQ(TextOf(W(controls::kAdTextBox)), "x\r\ny");
  EXPECT_EQ(::SendMessageW(W(controls::kAdTextBox), EM_GETLINECOUNT, 0, 0), 2);

  window_->SetFocus(controls::kNovelDirectoryBox);
  Press(VK_RETURN);
  EXPECT_EQ(Focused(), controls::kNovelDirectoryBox);
  EXPECT_TRUE(window_->edit_box(controls::kNovelDirectoryBox).Content().empty());

  window_->SetFocus(controls::kUpdateButton);
  Press(VK_RETURN);
  EXPECT_EQ(Count(controls::kUpdateButton, ControlEvent::kClicked), 0);
  EXPECT_EQ(Focused(), controls::kUpdateButton);
  Press(VK_SPACE);
  EXPECT_EQ(Count(controls::kUpdateButton, ControlEvent::kClicked), 1);

  // The directory box takes no typing, but shows what is set, as white as any edit box.
  window_->SetFocus(controls::kNovelDirectoryBox);
  Type(L"zz");
  EXPECT_TRUE(window_->edit_box(controls::kNovelDirectoryBox).Content().empty());
  window_->edit_box(controls::kNovelDirectoryBox).SetContent("C:\\小说\\한");
  EXPECT_EQ(window_->edit_box(controls::kNovelDirectoryBox).Content(), "C:\\小说\\한");
  HDC dc = ::GetDC(W(controls::kNovelDirectoryBox));
  const auto brush =
      reinterpret_cast<HBRUSH>(::SendMessageW(window_->hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                              reinterpret_cast<LPARAM>(W(controls::kNovelDirectoryBox))));
  ::ReleaseDC(W(controls::kNovelDirectoryBox), dc);
  EXPECT_EQ(brush, ::GetSysColorBrush(COLOR_WINDOW));
}

TEST_F(Win32WindowTest, PlainEscClosesAndDestroysTheWindow) {
  ShowActive();
  window_->SetFocus(controls::kAdTextBox);
  for (const auto& [ctrl, shift, alt] : {std::tuple{true, false, false}, {false, true, false}, {false, false, true}}) {
    Press(VK_ESCAPE, ctrl, shift, alt);
    ASSERT_NE(window_->hwnd(), nullptr) << ctrl << shift << alt;
    EXPECT_TRUE(::IsWindowVisible(window_->hwnd()));
  }
  HWND main = window_->hwnd();
  window_->SetFocus(controls::kAdTextBox);
  Press(VK_ESCAPE);
  EXPECT_FALSE(::IsWindow(main));
  EXPECT_EQ(window_->hwnd(), nullptr);
  EXPECT_EQ(window_->control(controls::kAdTextBox), nullptr);
  // The handlers' view of a vanished window stays harmless.
  window_->label(controls::kChapterCountLabel).SetCaption("章节数： 1 篇");
  EXPECT_EQ(window_->list_box(controls::kChapterList).Count(), 0);
  EXPECT_TRUE(window_->edit_box(controls::kAdTextBox).Content().empty());
  EXPECT_FALSE(window_->toggle("单选框1").IsChecked());
}

TEST_F(Win32WindowTest, ProgressAndHeightAreClamped) {
  ProgressBar& bar = window_->progress_bar(controls::kProgressBar);
  for (const auto& [value, shown] : {std::pair{150, 100}, {-5, 0}, {40000, 100}, {37, 37}}) {
    bar.SetPosition(value);
    EXPECT_EQ(bar.Position(), shown) << value;
    EXPECT_EQ(::SendMessageW(W(controls::kProgressBar), PBM_GETPOS, 0, 0), shown) << value;
  }

  RECT before;
  ::GetWindowRect(window_->hwnd(), &before);
  // Heights cross at 100%; on a scaled display the window's pixels are as many more (where
  // the system's own limit of a window's size, 32767 pixels, does not come first).
  const int dpi = window_->Dpi();
  for (const auto& [value, height] : {std::pair{40000, 32627}, {-5, 0}, {424, 424}, {448, 448}}) {
    if (dpi != 96 && value == 40000) continue;
    window_->SetHeight(value);
    RECT now;
    ::GetWindowRect(window_->hwnd(), &now);
    EXPECT_EQ(window_->Height(), height) << value;
    EXPECT_EQ(now.bottom - now.top, ::MulDiv(height, dpi, 96)) << value;
    EXPECT_EQ(now.right - now.left, ::MulDiv(564, dpi, 96)) << value;
    EXPECT_EQ(now.left, before.left) << value;
    EXPECT_EQ(now.top, before.top) << value;
  }
}

TEST_F(Win32WindowTest, CreationHandlerLeavesTheClientArea424High) {
  handlers::SetUpMainWindow(*context_);
  // To the pixel at 100%; on a scaled display the frame does not grow in proportion, so the
  // handler's arithmetic lands within a pixel.
  const int slack = window_->Dpi() == 96 ? 0 : 1;
  EXPECT_NEAR(window_->ClientHeight(), 424, slack);
  RECT client;
  ::GetClientRect(window_->hwnd(), &client);
  EXPECT_NEAR(client.bottom, ::MulDiv(424, window_->Dpi(), 96), 2 * slack);
  EXPECT_EQ(TextOf(window_->hwnd()), "Velmora v1.03 基础升级版");
}

TEST_F(Win32WindowTest, AlwaysOnTopFollowsTheCheckBox) {
  ShowActive();
  HWND main = window_->hwnd();
  RECT before;
  ::GetWindowRect(main, &before);
  Click(controls::kAlwaysOnTopBox);
  EXPECT_TRUE(window_->toggle(controls::kAlwaysOnTopBox).IsChecked());
  EXPECT_TRUE(window_->IsAlwaysOnTop());
  EXPECT_TRUE(ExtendedStyleOf(main) & WS_EX_TOPMOST);
  EXPECT_TRUE(::IsWindowVisible(main));
  RECT after;
  ::GetWindowRect(main, &after);
  EXPECT_TRUE(::EqualRect(&before, &after));

  Click(controls::kAlwaysOnTopBox);
  EXPECT_FALSE(window_->IsAlwaysOnTop());
  EXPECT_FALSE(ExtendedStyleOf(main) & WS_EX_TOPMOST);
  EXPECT_EQ(Count(controls::kAlwaysOnTopBox, ControlEvent::kClicked), 2);
}

TEST_F(Win32WindowTest, FirstActivationShowsTheVersionOnceAndFocusesTheAdTextBox) {
  ShowActive();
  EXPECT_EQ(Count(ui::kMainWindow, ControlEvent::kFirstActivation), 1);
  EXPECT_EQ(window_->label(controls::kVersionLabel).Caption(), "v1.03");
  EXPECT_EQ(TextOf(W(controls::kVersionLabel)), "v1.03");
  EXPECT_TRUE(::IsWindowVisible(W(controls::kVersionLabel)));
  EXPECT_EQ(Focused(), controls::kAdTextBox);

  // Activated again, the window gives the focus back to where it was; the handler does not
  // run again.
  window_->SetFocus(controls::kRunButton);
  ::SendMessageW(window_->hwnd(), WM_ACTIVATE, WA_INACTIVE, 0);
  ::SetFocus(nullptr);
  ::SendMessageW(window_->hwnd(), WM_ACTIVATE, WA_ACTIVE, 0);
  Pump();
  EXPECT_EQ(Focused(), controls::kRunButton);
  EXPECT_EQ(Count(ui::kMainWindow, ControlEvent::kFirstActivation), 1);
}

// The pixels a control paints, through WM_PRINTCLIENT, as 0xRRGGBB values row by row.
std::vector<std::uint32_t> PaintedPixels(HWND control, int width, int height) {
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = ::SelectObject(memory, bitmap);
  ::SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_ERASEBKGND);
  ::GdiFlush();
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  std::vector<std::uint32_t> out(pixels, pixels + width * height);
  for (std::uint32_t& pixel : out) pixel &= 0xFFFFFF;
  ::SelectObject(memory, previous);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return out;
}

// A 24-bit BMP file of `width` x `height` whose pixel (x, y) is colour(x, y).
std::string BmpFile(int width, int height, std::uint32_t (*colour)(int x, int y)) {
  const int stride = (width * 3 + 3) & ~3;
  std::string pixels(static_cast<std::size_t>(stride * height), '\0');
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y);
      char* at = &pixels[static_cast<std::size_t>((height - 1 - y) * stride + x * 3)];
      at[0] = static_cast<char>(c & 0xFF), at[1] = static_cast<char>((c >> 8) & 0xFF);
      at[2] = static_cast<char>((c >> 16) & 0xFF);
    }
  }
  BITMAPFILEHEADER file{0x4D42, 0, 0, 0, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
  file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
  BITMAPINFOHEADER header{sizeof header, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
  return bytes + pixels;
}

TEST_F(Win32WindowTest, LabelPaintsItsBackgroundPictureUnderItsCaption) {
  const auto pattern = [](int x, int y) -> std::uint32_t { return (x * 8) << 16 | (y * 16) << 8 | 0x40; };
  Label& label = window_->label(controls::kVersionLabel);
  label.SetCaption("");
  label.SetBackgroundPicture(BmpFile(32, 16, pattern));
  const std::vector<std::uint32_t> painted = PaintedPixels(W(controls::kVersionLabel), 32, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      ASSERT_EQ(painted[static_cast<std::size_t>(y * 32 + x)], pattern(x, y)) << x << "," << y;
    }
  }
  // The red caption is drawn over the picture, which still shows around it.
  label.SetCaption("v1.03");
  const std::vector<std::uint32_t> captioned = PaintedPixels(W(controls::kVersionLabel), 32, 16);
  EXPECT_NE(std::count(captioned.begin(), captioned.end(), ui::kRed), 0);
  EXPECT_EQ(captioned[0], pattern(0, 0));
  // Bytes that are no picture leave the background as it was.
  label.SetBackgroundPicture("not a picture");
  EXPECT_EQ(PaintedPixels(W(controls::kVersionLabel), 32, 16)[0], pattern(0, 0));
}

TEST_F(Win32WindowTest, CaptureGivesTheScreenUnderTheControl) {
  EXPECT_TRUE(window_->CaptureControlRect("no such control").empty());
  wchar_t display[8] = {};
  if (testing::RunningUnderWine() && ::GetEnvironmentVariableW(L"DISPLAY", display, 8) == 0) {
    GTEST_SKIP() << "Wine without a display: there is no screen to read";
  }
  // The label is 32 x 16 at 100%, the banner 560 x 88 with the label at (522, 64): as many
  // more pixels on a scaled display.
  const auto scaled = [this](int pixels) { return ::MulDiv(pixels, window_->Dpi(), 96); };
  const int width = scaled(32), height = scaled(16), banner_width = scaled(560);
  const std::string bytes = window_->CaptureControlRect(controls::kVersionLabel);
  ASSERT_GE(bytes.size(), sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER));
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data() + sizeof(BITMAPFILEHEADER));
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(header->biWidth, width);
  EXPECT_EQ(std::abs(header->biHeight), height);

  // The first activation has hidden the label, captured the banner's pixels under it and made
  // them its background.
  ShowActive();  // the first activation has captured the banner for the label's background
  const std::vector<std::uint32_t> background = PaintedPixels(W(controls::kVersionLabel), width, height);
  window_->label(controls::kVersionLabel).SetCaption("");
  HWND banner = W(controls::kBanner);
  const std::vector<std::uint32_t> banner_pixels = PaintedPixels(banner, banner_width, scaled(88));
  const std::vector<std::uint32_t> under_label = PaintedPixels(W(controls::kVersionLabel), width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(under_label[static_cast<std::size_t>(y * width + x)],
                banner_pixels[static_cast<std::size_t>((scaled(64) + y) * banner_width + scaled(522) + x)])
          << x << "," << y;
    }
  }
  EXPECT_NE(background, under_label);  // the caption shows over it
}

TEST_F(Win32WindowTest, BannerAndLinkOpenTheAuthorSiteOnThePress) {
  ShowActive();
  HWND banner = W(controls::kBanner);
  ::PostMessageW(banner, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 40));
  Pump();
  EXPECT_EQ(services_.url_opener.opened, std::vector<std::string>{config::kAuthorSiteAddress});
  ::PostMessageW(banner, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 40));
  ::PostMessageW(banner, WM_LBUTTONUP, 0, MAKELPARAM(100, 40));
  Pump();
  EXPECT_EQ(services_.url_opener.opened.size(), 1u);

  HWND link = W(controls::kAuthorLink);
  for (HWND hand : {banner, link}) {
    ::SendMessageW(window_->hwnd(), WM_SETCURSOR, reinterpret_cast<WPARAM>(hand), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
  }
  EXPECT_EQ(window_->LinkColour(controls::kAuthorLink), ui::kLinkBlue);
  ::SendMessageW(link, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(window_->LinkColour(controls::kAuthorLink), ui::kLinkHoverBlue);
  EXPECT_EQ(::GetCapture(), link);
  ::SendMessageW(link, WM_MOUSEMOVE, 0, MAKELPARAM(500, 5));  // gone past its right edge
  EXPECT_EQ(window_->LinkColour(controls::kAuthorLink), ui::kLinkBlue);
  EXPECT_NE(::GetCapture(), link);

  services_.url_opener.succeed = false;
  ::SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_FALSE(window_->LinkVisited(controls::kAuthorLink));
  services_.url_opener.succeed = true;
  ::SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  ASSERT_EQ(services_.url_opener.opened.size(), 3u);
  EXPECT_EQ(services_.url_opener.opened.back(), config::kAuthorSiteAddress);
  EXPECT_TRUE(window_->LinkVisited(controls::kAuthorLink));
  EXPECT_EQ(window_->LinkColour(controls::kAuthorLink), ui::kLinkBlue);
  EXPECT_TRUE(services_.message_boxes.shown.empty());
}

TEST_F(Win32WindowTest, ListItemsShowTheirTextAndKeepTheirNativeBytes) {
  ListBox& list = window_->list_box(controls::kChapterList);
  list.AddItem({"C:\\书\\第一章.txt", "C:\\\xE4\xB9\xA6\\\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0.txt"});
  list.AddItems({{"C:\\a\\😀.txt", std::string("C:\\a\\\x00\xFF", 7)}, {"C:\\a\\3", "C:\\a\\3"}});
  ASSERT_EQ(list.Count(), 3);
  HWND box = W(controls::kChapterList);
  EXPECT_EQ(::SendMessageW(box, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(list.Item(0).text, "C:\\书\\第一章.txt");
  EXPECT_EQ(list.Item(0).native, "C:\\书\\第一章.txt");
  EXPECT_EQ(list.Item(1).text, "C:\\a\\😀.txt");
  EXPECT_EQ(list.Item(1).native, std::string("C:\\a\\\x00\xFF", 7));
  EXPECT_EQ(list.Item(2).text, "C:\\a\\3");
  wchar_t shown[64] = {};
  ::SendMessageW(box, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(shown));
  EXPECT_EQ(std::wstring(shown), L"C:\\\u4E66\\\u7B2C\u4E00\u7AE0.txt");
  for (const int outside : {-1, 3, 1000}) {
    EXPECT_TRUE(list.Item(outside).text.empty()) << outside;
    EXPECT_TRUE(list.Item(outside).native.empty()) << outside;
  }
  // Rows one pixel taller than the font's line; the list redraws after a batch.
  HDC dc = ::GetDC(box);
  HGDIOBJ previous = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, previous);
  ::ReleaseDC(box, dc);
  EXPECT_EQ(::SendMessageW(box, LB_GETITEMHEIGHT, 0, 0), metrics.tmHeight + 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(::SendMessageW(box, LB_GETCOUNT, 0, 0), 0);
  list.AddItem({"C:\\b", "C:\\b"});
  EXPECT_EQ(list.Item(0).native, "C:\\b");
  // More items than fit: the vertical scroll bar shows.
  std::vector<ListItem> many(100, ListItem{"C:\\c", "C:\\c"});
  list.AddItems(std::move(many));
  EXPECT_EQ(list.Count(), 101);
  EXPECT_TRUE(StyleOf(box) & WS_VSCROLL);
}

TEST_F(Win32WindowTest, DestroyIsCarriedOutAfterTheHandlerReturns) {
  ShowActive();
  HWND main = window_->hwnd();
  ::PostMessageW(W(controls::kExitButton), BM_CLICK, 0, 0);
  MSG message;
  // Only the click: the destruction it asks for is queued behind it.
  ASSERT_TRUE(::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  DispatchFiltered(message);
  EXPECT_EQ(Count(controls::kExitButton, ControlEvent::kClicked), 1);
  EXPECT_TRUE(::IsWindow(main));
  Pump();
  EXPECT_FALSE(::IsWindow(main));
  EXPECT_EQ(window_->hwnd(), nullptr);
}

// A window of the test's own that signals an event when a posted message reaches it: what
// was posted before it to the window's thread has been taken from the queue by then.
class QueueMarker {
 public:
  static constexpr UINT kMarkMessage = WM_APP + 40;
  QueueMarker() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
      if (message == kMarkMessage) {
        ::SetEvent(reinterpret_cast<HANDLE>(wparam));
        return 0;
      }
      return ::DefWindowProcW(hwnd, message, wparam, lparam);
    };
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"VelmoraTestQueueMarker";
    ::RegisterClassW(&window_class);
    hwnd_ = ::CreateWindowExW(0, L"VelmoraTestQueueMarker", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
    reached_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  }
  ~QueueMarker() {
    ::DestroyWindow(hwnd_);
    ::CloseHandle(reached_);
  }
  // From another thread: whether the window's thread took everything posted so far (bounded,
  // so that a window whose thread runs the task itself fails rather than hangs).
  bool WaitUntilTaken() {
    ::PostMessageW(hwnd_, kMarkMessage, reinterpret_cast<WPARAM>(reached_), 0);
    return ::WaitForSingleObject(reached_, 20000) == WAIT_OBJECT_0;
  }

 private:
  HWND hwnd_ = nullptr;
  HANDLE reached_ = nullptr;
};

// A long task runs on a thread of its own: the window's thread goes on with its messages
// (it paints; it is not "not responding") and drops the clicks and keys it gets meanwhile.
TEST_F(Win32WindowTest, ABusyTaskRunsOffTheWindowsThreadWhichPaintsAndDropsInput) {
  ShowActive();
  window_->SetFocus(controls::kAdTextBox);
  HWND main = window_->hwnd();
  HWND exit_button = W(controls::kExitButton);
  HWND ad_box = W(controls::kAdTextBox);
  const DWORD window_thread = ::GetCurrentThreadId();
  QueueMarker marker;
  DWORD task_thread = window_thread;
  bool input_taken = false;
  bool painted = false;
  window_->RunBusy([&] {
    task_thread = ::GetCurrentThreadId();
    window_->progress_bar(controls::kProgressBar).SetPosition(40);
    RECT client;
    ::GetClientRect(exit_button, &client);
    const LPARAM centre = MAKELPARAM(client.right / 2, client.bottom / 2);
    ::PostMessageW(exit_button, WM_LBUTTONDOWN, MK_LBUTTON, centre);
    ::PostMessageW(exit_button, WM_LBUTTONUP, 0, centre);
    ::PostMessageW(ad_box, WM_KEYDOWN, VK_ESCAPE, 1);
    ::PostMessageW(ad_box, WM_CHAR, L'a', 1);
    input_taken = marker.WaitUntilTaken();
    ::InvalidateRect(main, nullptr, FALSE);
    for (int wait = 0; wait < 2000 && !painted; ++wait) {
      RECT dirty;
      painted = !::GetUpdateRect(main, &dirty, FALSE);
      if (!painted) ::Sleep(10);
    }
  });
  EXPECT_NE(task_thread, window_thread);
  EXPECT_TRUE(input_taken);
  EXPECT_TRUE(painted);
  Pump();
  EXPECT_TRUE(::IsWindow(main));  // neither the exit button nor Esc reached it
  EXPECT_EQ(Count(controls::kExitButton, ControlEvent::kClicked), 0);
  EXPECT_EQ(window_->edit_box(controls::kAdTextBox).Content(), "");
  EXPECT_EQ(window_->progress_bar(controls::kProgressBar).Position(), 40);

  // What the task throws comes out of RunBusy.
  EXPECT_THROW(window_->RunBusy([] { throw std::runtime_error("task failed"); }), std::runtime_error);
}

// The close button or Alt+F4 during a busy task: the task learns of it and may stop, the
// handler that ran it finishes (its report is shown), and then the window closes.
TEST_F(Win32WindowTest, ACloseRequestDuringABusyTaskClosesTheWindowOnceTheHandlerIsDone) {
  ShowActive();
  HWND main = window_->hwnd();
  bool task_told = false;
  bool open_after_task = false;
  window_->SetEventSink([&](std::string_view control, ControlEvent event) {
    if (control != controls::kRunButton || event != ControlEvent::kClicked) return;
    window_->RunBusy([&] {
      ::PostMessageW(main, WM_CLOSE, 0, 0);
      for (int wait = 0; wait < 2000 && !window_->CloseRequested(); ++wait) ::Sleep(10);
      task_told = window_->CloseRequested();
    });
    Pump();
    open_after_task = ::IsWindow(main) != FALSE;
  });
  ::PostMessageW(W(controls::kRunButton), BM_CLICK, 0, 0);
  Pump();
  EXPECT_TRUE(task_told);
  EXPECT_TRUE(open_after_task) << "closed before its handler had reported";
  Pump();
  EXPECT_FALSE(::IsWindow(main));
  EXPECT_EQ(window_->hwnd(), nullptr);
}

TEST_F(Win32WindowTest, AskingForAControlOfTheWrongKindIsAnError) {
  EXPECT_THROW(window_->label(controls::kRunButton), std::invalid_argument);
  EXPECT_THROW(window_->toggle(controls::kChapterCountLabel), std::invalid_argument);
  EXPECT_NO_THROW(window_->toggle(controls::kAlwaysOnTopBox));
}

// --- Display scaling -----------------------------------------------------------------

// What the system tells the window when the display's scale changes or the window moves to a
// display of another scale: the new DPI and the place it suggests, grown by as much.
void ChangeDpi(Win32Window& window, int dpi) {
  RECT outer;
  ::GetWindowRect(window.hwnd(), &outer);
  RECT suggested{outer.left, outer.top, outer.left + ::MulDiv(outer.right - outer.left, dpi, window.Dpi()),
                 outer.top + ::MulDiv(outer.bottom - outer.top, dpi, window.Dpi())};
  ::SendMessageW(window.hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font;
}

// The control's rectangle in its container's client area.
RECT PlaceOf(HWND control) {
  RECT place;
  ::GetWindowRect(control, &place);
  ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

TEST_F(Win32WindowTest, ControlsFontAndPicturesFollowTheDisplayScale) {
  const int start = window_->Dpi();
  const LONG start_font = std::abs(FontOf(W(controls::kRunButton)).lfHeight);
  const LRESULT start_row = ::SendMessageW(W(controls::kChapterList), LB_GETITEMHEIGHT, 0, 0);
  for (const int dpi : {144, 192, start}) {
    SCOPED_TRACE(dpi);
    ChangeDpi(*window_, dpi);
    EXPECT_EQ(window_->Dpi(), dpi);
    for (const ui::ControlRow& row : ui::MainWindowDescription().controls) {
      SCOPED_TRACE(std::string(row.name));
      const RECT place = PlaceOf(W(row.name));
      const ui::Geometry& g = row.geometry;
      EXPECT_EQ(place.left, ::MulDiv(g.left, dpi, 96));
      EXPECT_EQ(place.top, ::MulDiv(g.top, dpi, 96));
      EXPECT_EQ(place.right - place.left, ::MulDiv(g.width, dpi, 96));
      EXPECT_EQ(place.bottom - place.top, ::MulDiv(g.height, dpi, 96));
      // One font for all, grown with the display (to the pixel the font sizes allow).
      EXPECT_NEAR(std::abs(FontOf(W(row.name)).lfHeight), start_font * dpi / double(start), 1.0);
    }
    const LRESULT row_height = ::SendMessageW(W(controls::kChapterList), LB_GETITEMHEIGHT, 0, 0);
    EXPECT_NEAR(static_cast<double>(row_height), static_cast<double>(start_row) * dpi / start, 2.0);
    // The banner fills its grown control, to the last pixel.
    const ui::Geometry& banner = ui::FindControl(ui::MainWindowDescription(), "图片框1")->geometry;
    const int width = ::MulDiv(banner.width, dpi, 96);
    const int height = ::MulDiv(banner.height, dpi, 96);
    const std::vector<std::uint32_t> painted = PaintedPixels(W("图片框1"), width, height);
    const std::uint32_t face = ::GetSysColor(COLOR_BTNFACE);
    const std::uint32_t face_rgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    EXPECT_NE(painted.back(), face_rgb);
    EXPECT_NE(painted[static_cast<std::size_t>(width - 1)], face_rgb);
  }
  // The handlers see the window at 100%, whatever the display: the creation handler's
  // arithmetic gives the same client height.
  ChangeDpi(*window_, 144);
  handlers::SetUpMainWindow(*context_);
  EXPECT_NEAR(window_->ClientHeight(), 424, 1);
}

// Where the caption of a check box or radio button starts: after its box and a gap.
int ToggleTextStart(int dpi) { return ::MulDiv(13 + 4, dpi, 96); }

// The rectangle `lines` cover when painted into a canvas that clips nothing near the label,
// in the label's pixels; empty when nothing is painted.
RECT CoveredRect(const std::vector<CaptionLine>& lines, HFONT font, SIZE box) {
  constexpr int kMargin = 64;
  const int width = box.cx + 2 * kMargin;
  const int height = box.cy + 2 * kMargin;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous_bitmap = ::SelectObject(memory, bitmap);
  HGDIOBJ previous_font = ::SelectObject(memory, font);
  RECT all{0, 0, width, height};
  ::FillRect(memory, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  ::SetBkMode(memory, TRANSPARENT);
  ::SetTextColor(memory, RGB(0, 0, 0));
  ::SetViewportOrgEx(memory, kMargin, kMargin, nullptr);
  PaintCaption(memory, lines);
  ::GdiFlush();
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  RECT covered{width, height, -1, -1};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if ((pixels[y * width + x] & 0xFFFFFF) == 0xFFFFFF) continue;
      covered = {std::min<LONG>(covered.left, x), std::min<LONG>(covered.top, y), std::max<LONG>(covered.right, x + 1),
                 std::max<LONG>(covered.bottom, y + 1)};
    }
  }
  ::SelectObject(memory, previous_font);
  ::SelectObject(memory, previous_bitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  if (covered.right < 0) return {};
  return {covered.left - kMargin, covered.top - kMargin, covered.right - kMargin, covered.bottom - kMargin};
}

std::wstring WithoutBreaks(std::wstring text) {
  std::erase_if(text, [](wchar_t c) { return c == L'\r' || c == L'\n' || c == L' '; });
  return text;
}

TEST_F(Win32WindowTest, EveryCaptionFitsItsControlAtEveryScale) {
  window_->label(controls::kVersionLabel).SetCaption("v1.03");
  for (const int dpi : {96, 144, 192}) {
    SCOPED_TRACE(dpi);
    ChangeDpi(*window_, dpi);
    for (const ui::ControlRow& row : ui::MainWindowDescription().controls) {
      SCOPED_TRACE(std::string(row.name));
      HWND control = W(row.name);
      RECT client;
      ::GetClientRect(control, &client);
      const SIZE box{client.right, client.bottom};
      const std::wstring caption = WideFromUtf8(TextOf(control));
      HDC dc = ::GetDC(control);
      auto* font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
      HGDIOBJ previous = ::SelectObject(dc, font);
      SIZE extent{};
      ::GetTextExtentPoint32W(dc, caption.data(), static_cast<int>(caption.size()), &extent);
      TEXTMETRICW metrics{};
      ::GetTextMetricsW(dc, &metrics);
      const std::vector<CaptionLine> lines = row.kind == ControlKind::kLabel
                                                 ? LayOutCaption(dc, caption, box, row.style & ui::kWordWrap)
                                                 : std::vector<CaptionLine>{};
      ::SelectObject(dc, previous);
      ::ReleaseDC(control, dc);
      switch (row.kind) {
        case ControlKind::kLabel: {
          std::wstring shown;
          for (const CaptionLine& line : lines) {
            shown += line.text;
            EXPECT_GE(line.narrowing, 0.5) << Utf8FromWide(line.text);
          }
          EXPECT_EQ(Utf8FromWide(WithoutBreaks(shown)), Utf8FromWide(WithoutBreaks(caption))) << "text lost";
          const RECT covered = CoveredRect(lines, font, box);
          ASSERT_LT(covered.left, covered.right) << "nothing painted";
          EXPECT_GE(covered.left, 0);
          EXPECT_GE(covered.top, 0);
          EXPECT_LE(covered.right, box.cx);
          EXPECT_LE(covered.bottom, box.cy);
          break;
        }
        case ControlKind::kButton:
          EXPECT_LE(extent.cx + ::MulDiv(6, dpi, 96), box.cx);
          EXPECT_LE(metrics.tmHeight, box.cy);
          break;
        case ControlKind::kCheckBox:
        case ControlKind::kRadioButton:
          EXPECT_LE(ToggleTextStart(dpi) + extent.cx, box.cx);
          EXPECT_LE(metrics.tmHeight, box.cy);
          break;
        case ControlKind::kGroupBox:
          // The title starts 8 pixels in and keeps 2 pixels clear on each side.
          EXPECT_LE(::MulDiv(8 + 4, dpi, 96) + extent.cx, box.cx);
          break;
        case ControlKind::kHyperlink:
          EXPECT_LE(extent.cx, box.cx);
          EXPECT_LE(metrics.tmHeight, box.cy);
          break;
        default:
          break;
      }
    }
  }
}

// `lines` painted as a label of the window's colour paints them, at the label's font.
std::vector<std::uint32_t> PaintedLines(const std::vector<CaptionLine>& lines, HWND label, int width, int height) {
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous_bitmap = ::SelectObject(memory, bitmap);
  HGDIOBJ previous_font = ::SelectObject(memory, reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
  RECT all{0, 0, width, height};
  ::FillRect(memory, &all, ::GetSysColorBrush(COLOR_BTNFACE));
  ::SetBkMode(memory, TRANSPARENT);
  ::SetTextColor(memory, RGB(0, 0, 0));
  PaintCaption(memory, lines);
  ::GdiFlush();
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  std::vector<std::uint32_t> out(pixels, pixels + width * height);
  for (std::uint32_t& pixel : out) pixel &= 0xFFFFFF;
  ::SelectObject(memory, previous_font);
  ::SelectObject(memory, previous_bitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return out;
}

TEST_F(Win32WindowTest, TheAboutTextShowsWholeInItsLabel) {
  // Six lines in 80 pixels (the last wrapped in two), its rule of forty "=" narrowed to the
  // label's width; what the label paints is that layout, the last line "出！" included.
  for (const int dpi : {96, 144, 192}) {
    SCOPED_TRACE(dpi);
    ChangeDpi(*window_, dpi);
    HWND about = W("标签6");
    RECT client;
    ::GetClientRect(about, &client);
    HDC dc = ::GetDC(about);
    HGDIOBJ previous = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(about, WM_GETFONT, 0, 0)));
    const std::vector<CaptionLine> lines =
        LayOutCaption(dc, WideFromUtf8(TextOf(about)), {client.right, client.bottom}, true);
    ::SelectObject(dc, previous);
    ::ReleaseDC(about, dc);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3].text, std::wstring(40, L'='));
    EXPECT_EQ(lines.back().text.back(), L'\uFF01');  // ！
    // What the label paints is that layout, to the pixel; the last line shows.
    const std::vector<std::uint32_t> painted = PaintedPixels(about, client.right, client.bottom);
    EXPECT_EQ(painted, PaintedLines(lines, about, client.right, client.bottom));
    const std::uint32_t face = ::GetSysColor(COLOR_BTNFACE);
    const std::uint32_t face_rgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    const int band = lines.back().top + 2;
    EXPECT_TRUE(std::any_of(painted.begin() + band * client.right, painted.end(),
                            [&](std::uint32_t pixel) { return pixel != face_rgb; }));
  }
}

TEST(Win32WindowBuild, RefusesWhatCannotBeBuiltAndSaysWhy) {
  testing::RecordingUrlOpener opener;
  const ui::WindowDescription& real = ui::MainWindowDescription();
  const ui::ControlRow lost[] = {{"按钮1", ControlKind::kButton, "分组框9", {0, 0, 10, 10}, ".."}};
  const ui::ControlRow no_picture[] = {
      {"图片框1", ControlKind::kPictureBox, ui::kMainWindow, {0, 0, 560, 88}, "", 0, 0, "missing.jpg"}};
  ui::WindowSettings no_icon = real.window;
  no_icon.icon = "missing.ico";
  const struct {
    const char* label;
    ui::WindowDescription description;
    const char* named;
  } cases[] = {
      {"a control outside any container", {real.window, lost, {}}, "分组框9"},
      {"a picture that is not a resource", {real.window, no_picture, {}}, "missing.jpg"},
      {"an icon that is not a resource", {no_icon, real.controls, real.focus_order}, "missing.ico"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Result<std::unique_ptr<Win32Window>> built = Win32Window::Build(c.description, opener);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().code, 0) << "the program's refusal, not the system's";
    EXPECT_NE(built.error().text.find(c.named), std::string::npos) << built.error().text;
  }
  const Result<std::unique_ptr<Win32Window>> built = Win32Window::Build(real, opener);
  ASSERT_TRUE(built.ok()) << built.error().text;
  EXPECT_NE(built.value(), nullptr);
}

}  // namespace
}  // namespace velmora::platform
