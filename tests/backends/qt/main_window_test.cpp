// SPDX-License-Identifier: MIT
// The Qt window built from its description, driven headless through real key and mouse
// events.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/event_wiring.h"
#include "backends/qt/qt_controls.h"
#include "backends/qt/qt_window.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/qt_test_app.h"
#include "tests/support/scripted_services.h"
#include "ui/control_names.h"
#include "ui/window_description.h"
#include "velmora/config.h"

namespace velmora::platform {
namespace {

namespace controls = ui::controls;
using ui::ControlEvent;
using ui::ControlKind;

// Converts with an explicit length, so a string_view that is not zero-terminated, or that holds
// zero bytes, is read exactly.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Maps each described kind to the widget class the backend must make. kListBox and kCheckList both
// accept a QListWidget, and kEditBox accepts either the one-line or the multi-line editor.
bool HasKind(QWidget* widget, ControlKind kind) {
  switch (kind) {
    case ControlKind::kPictureBox:
      return dynamic_cast<PictureBox*>(widget) != nullptr;
    case ControlKind::kGroupBox:
      return dynamic_cast<GroupFrame*>(widget) != nullptr;
    case ControlKind::kShapeBox:
      // An exact metaObject comparison demands a plain QWidget and rejects any subclass, which a
      // qobject_cast would let through.
      return widget->metaObject() == &QWidget::staticMetaObject;
    case ControlKind::kLabel:
      return dynamic_cast<PictureLabel*>(widget) != nullptr;
    case ControlKind::kEditBox:
      return qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QPlainTextEdit*>(widget) != nullptr;
    case ControlKind::kButton:
      return qobject_cast<QPushButton*>(widget) != nullptr;
    case ControlKind::kCheckBox:
      return qobject_cast<QCheckBox*>(widget) != nullptr;
    case ControlKind::kRadioButton:
      return qobject_cast<QRadioButton*>(widget) != nullptr;
    case ControlKind::kListBox:
      return qobject_cast<QListWidget*>(widget) != nullptr;
    case ControlKind::kProgressBar:
      return dynamic_cast<SegmentedProgressBar*>(widget) != nullptr;
    case ControlKind::kHyperlink:
      return dynamic_cast<LinkLabel*>(widget) != nullptr;
    case ControlKind::kCheckList:
      return qobject_cast<QListWidget*>(widget) != nullptr;
    case ControlKind::kColumnList:
      return qobject_cast<QTreeWidget*>(widget) != nullptr;
    case ControlKind::kTextView:
      return qobject_cast<QPlainTextEdit*>(widget) != nullptr;
  }
  // Reached only for a value outside the listed enumerators.
  return false;
}

// The first cast that matches decides the caption; a widget of none of these types gives an empty
// string.
QString CaptionOf(QWidget* widget) {
  if (auto* group = dynamic_cast<GroupFrame*>(widget)) return group->title();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text();
  if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) return text->toPlainText();
  return {};
}

// Checks every described control against its widget: parent, geometry, kind, caption, checked
// state, focus policy, visibility, enabled state and, for labels and links, text colour.
TEST_F(MainWindowTest, WidgetTreeMatchesTheControlTable) {
  QWidget* main = window_->widget();
  for (const ui::ControlRow& control : ui::MainWindowDescription().controls) {
    SCOPED_TRACE(std::string(control.name));
    QWidget* widget = W(control.name);
    ASSERT_NE(widget, nullptr);
    // Controls whose container is kMainWindow belong directly to the top widget; the others belong
    // to the widget named by their container.
    EXPECT_EQ(widget->parentWidget(), control.container == ui::kMainWindow ? main : W(control.container));
    const ui::Geometry& g = control.geometry;
    EXPECT_EQ(widget->geometry(), QRect(g.left, g.top, g.width, g.height));
    EXPECT_TRUE(HasKind(widget, control.kind));
    // Picture boxes have no caption to compare.
    if (control.kind != ControlKind::kPictureBox) {
      // Described captions use CR LF line breaks and widgets use plain LF, so the expected text is
      // converted before comparing.
      EXPECT_EQ(CaptionOf(widget), Q(control.caption).replace("\r\n", "\n"));
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      EXPECT_EQ(button->isChecked(), (control.style & ui::kChecked) != 0);
    }
    // Only controls styled kTabStop take focus (StrongFocus); all the others take none.
    EXPECT_EQ(widget->focusPolicy(), control.style & ui::kTabStop ? Qt::StrongFocus : Qt::NoFocus);
    EXPECT_TRUE(widget->isVisibleTo(main));
    EXPECT_TRUE(widget->isEnabled());
    if (control.kind == ControlKind::kLabel || control.kind == ControlKind::kHyperlink) {
      // rgb() carries alpha in the top byte, so masking to 24 bits leaves only the RGB value the
      // description holds.
      EXPECT_EQ(widget->palette().color(QPalette::WindowText).rgb() & 0xFFFFFFu, control.text_color);
    }
  }
  EXPECT_EQ(As<PictureBox>(controls::kBanner)->pixmap().size(), QSize(560, 88));
  EXPECT_TRUE(As<QLineEdit>(controls::kNovelDirectoryBox)->isReadOnly());
  EXPECT_FALSE(As<QPlainTextEdit>(controls::kAdTextBox)->isReadOnly());
  EXPECT_EQ(As<QProgressBar>(controls::kProgressBar)->value(), 0);
  EXPECT_EQ(As<QListWidget>(controls::kChapterList)->count(), 0);
  EXPECT_EQ(window_->label(controls::kChapterCountLabel).Caption(), "章节数： 0 篇");
  // The about text's lines are CR LF separated for the handlers, plain line breaks on screen.
  const std::string_view about = ui::FindControl(ui::MainWindowDescription(), "标签6")->caption;
  EXPECT_NE(about.find("Tarnwick\r\n"), std::string_view::npos);
  // The adapter gives back the caption with CR LF restored, byte for byte the described text,
  // though the widget shows LF.
  EXPECT_EQ(window_->label("标签6").Caption(), about);
}

TEST_F(MainWindowTest, SiblingsAreStackedTopmostFirst) {
  std::map<std::string_view, std::vector<std::string_view>> described;  // per container, topmost first
  for (const ui::ControlRow& control : ui::MainWindowDescription().controls) {
    described[control.container].push_back(control.name);
  }
  // For each container, its known child widgets in Qt's stacking order must match the
  // description's order.
  for (const auto& [container, names] : described) {
    SCOPED_TRACE(std::string(container));
    QWidget* parent = container == ui::kMainWindow ? window_->widget() : W(container);
    std::vector<std::string_view> stacked;  // Qt lists children bottom first
    // keep owns the name strings that stacked only views, so it must live until the comparison
    // below.
    std::vector<std::string> keep;
    keep.reserve(parent->children().size());
    for (QObject* child : parent->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      // Only children that the window returns under their own objectName count; non-widget objects
      // and helper widgets are skipped.
      if (widget == nullptr || window_->control(widget->objectName().toStdString()) != widget) continue;
      keep.push_back(widget->objectName().toStdString());
    }
    // Walking keep backwards turns Qt's bottom-first order into the description's topmost-first
    // order.
    for (auto it = keep.rbegin(); it != keep.rend(); ++it) stacked.emplace_back(*it);
    EXPECT_EQ(stacked, names);
  }
  // Where two controls overlap, the upper one gets the mouse.
  const QPoint on_both = W(controls::kUpdateButton)->geometry().center();
  // childAt returns the topmost child under the point, so getting the update button here shows it
  // lies above anything else at that point.
  EXPECT_EQ(W("分组框4")->childAt(on_both), W(controls::kUpdateButton));
}

TEST_F(MainWindowTest, FixedSizeCentredWindowWithoutMaximiseButton) {
  QWidget* main = window_->widget();
  // Equal minimum and maximum sizes keep the user from resizing the window.
  EXPECT_EQ(main->minimumSize(), main->maximumSize());
  EXPECT_EQ(main->size(), QSize(564, 450));
  const Qt::WindowFlags flags = main->windowFlags();
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(main->windowTitle().isEmpty());
  EXPECT_FALSE(main->windowIcon().isNull());
  EXPECT_EQ(main->windowIcon().pixmap(32, 32).size(), QSize(32, 32));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // CentredPosition gives the corner relative to the screen, so the screen's own top left is added
  // for a primary screen that does not start at the origin.
  const ui::Point corner = ui::CentredPosition(screen.width(), screen.height(), 564, 450);
  EXPECT_EQ(main->pos(), screen.topLeft() + QPoint(corner.x, corner.y));
}

TEST_F(MainWindowTest, TabWalksTheFocusOrderBothWaysAndWraps) {
  ShowActive();
  const auto& order = ui::MainWindowDescription().focus_order;
  // The expected sequences below take this box to be order.front().
  W("编辑框1")->setFocus();
  std::vector<std::string> forward;
  for (std::size_t i = 0; i < order.size(); ++i) {
    Press(Qt::Key_Tab);
    forward.push_back(Focused());
  }
  // With an order A, B, C and focus on A, three Tabs give B, C, A, so focus ends back on A after
  // wrapping.
  std::vector<std::string> expected(order.begin() + 1, order.end());
  expected.emplace_back(order.front());
  EXPECT_EQ(forward, expected);

  std::vector<std::string> backward;
  for (std::size_t i = 0; i < order.size(); ++i) {
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    backward.push_back(Focused());
  }
  // Starting again from A, Shift+Tab gives C, B, A, which is the whole order reversed.
  std::vector<std::string> reversed(order.rbegin(), order.rend());
  EXPECT_EQ(backward, reversed);

  // A disabled control is not a stop; Tab in the multi-line box moves on too.
  W("按钮1")->setEnabled(false);
  W("编辑框1")->setFocus();
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), "列表框1");
  W(controls::kAdTextBox)->setFocus();
  Press(Qt::Key_Tab);
  EXPECT_EQ(Focused(), "单选框1");
  // Tab in the ad text box moved the focus on instead of inserting a tab character, so its content
  // stays empty.
  EXPECT_TRUE(window_->edit_box(controls::kAdTextBox).Content().empty());
}

TEST_F(MainWindowTest, RadioGroupsAreIndependent) {
  ShowActive();
  const auto checked = [this](std::string_view name) { return window_->toggle(name).IsChecked(); };
  // Clicking 单选框2 unchecks 单选框1 only; 单选框4 and 单选框3 keep their state.
  QTest::mouseClick(W("单选框2"), Qt::LeftButton);
  EXPECT_FALSE(checked("单选框1"));
  EXPECT_TRUE(checked("单选框2"));
  EXPECT_TRUE(checked("单选框4"));
  EXPECT_FALSE(checked("单选框5"));
  EXPECT_TRUE(checked("单选框3"));

  QTest::mouseClick(W("单选框5"), Qt::LeftButton);
  EXPECT_FALSE(checked("单选框4"));
  EXPECT_TRUE(checked("单选框5"));
  EXPECT_TRUE(checked("单选框2"));

  // Clicking the selected button, or the only one of its group, keeps it selected.
  QTest::mouseClick(W("单选框5"), Qt::LeftButton);
  // A click leaves 单选框3 checked, where a toggling control would have unchecked it.
  QTest::mouseClick(W("单选框3"), Qt::LeftButton);
  EXPECT_TRUE(checked("单选框5"));
  EXPECT_TRUE(checked("单选框3"));
}

TEST_F(MainWindowTest, ArrowKeysSelectWithinTheGroupAndDeliverTheClick) {
  ShowActive();
  W("单选框1")->setFocus();
  Press(Qt::Key_Right);
  EXPECT_EQ(Focused(), "单选框2");
  EXPECT_TRUE(window_->toggle("单选框2").IsChecked());
  EXPECT_FALSE(window_->toggle("单选框1").IsChecked());
  // An arrow both checks the neighbour and sends the handlers exactly one kClicked, as a mouse
  // click would.
  EXPECT_EQ(Count("单选框2", ControlEvent::kClicked), 1);
  Press(Qt::Key_Down);  // wraps
  EXPECT_EQ(Focused(), "单选框1");
  EXPECT_TRUE(window_->toggle("单选框1").IsChecked());
  // The width group is untouched by the mode group.
  EXPECT_TRUE(window_->toggle("单选框4").IsChecked());

  W("单选框4")->setFocus();
  // Up from 单选框4 moves to 单选框5 and checks it, while the mode group's 单选框1 stays checked.
  Press(Qt::Key_Up);
  EXPECT_EQ(Focused(), "单选框5");
  EXPECT_TRUE(window_->toggle("单选框5").IsChecked());
  EXPECT_TRUE(window_->toggle("单选框1").IsChecked());

  W("单选框3")->setFocus();
  // 单选框3 has no other button in its group, so the arrow keeps the focus and sends no click.
  Press(Qt::Key_Left);
  EXPECT_EQ(Focused(), "单选框3");
  EXPECT_EQ(Count("单选框3", ControlEvent::kClicked), 0);

  // Arrows on a push button neither move the focus nor click.
  W("按钮1")->setFocus();
  Press(Qt::Key_Right);
  EXPECT_EQ(Focused(), "按钮1");
  EXPECT_EQ(Count("按钮1", ControlEvent::kClicked), 0);
}

TEST_F(MainWindowTest, PlainEscClosesAndDeletesTheWindow) {
  ShowActive();
  W(controls::kAdTextBox)->setFocus();
  // Escape with Ctrl, Shift or Alt must leave the window open; only plain Escape closes it.
  for (const Qt::KeyboardModifier modifier : {Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier}) {
    Press(Qt::Key_Escape, modifier);
    ASSERT_NE(window_->widget(), nullptr);
    EXPECT_TRUE(window_->widget()->isVisible()) << modifier;
  }
  Press(Qt::Key_Escape);
  // Closing only queues the deletion, and sending the deferred-delete events carries it out. After
  // that, widget() and control lookups give null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window_->widget(), nullptr);
  EXPECT_EQ(window_->control(controls::kAdTextBox), nullptr);
  // The handlers' view of a vanished window stays harmless.
  window_->label(controls::kChapterCountLabel).SetCaption("章节数： 1 篇");
  // Count answers 0 though the list widget no longer exists.
  EXPECT_EQ(window_->list_box(controls::kChapterList).Count(), 0);
}

TEST_F(MainWindowTest, EnterBreaksLinesOnlyInTheAdTextBox) {
  ShowActive();
  W(controls::kAdTextBox)->setFocus();
  QTest::keyClicks(W(controls::kAdTextBox), "ab");
  Press(Qt::Key_Return);
  QTest::keyClicks(W(controls::kAdTextBox), "cd");
  // Return in the multi-line box inserts a line break, which Content reports as CR LF.
  EXPECT_EQ(window_->edit_box(controls::kAdTextBox).Content(), "ab\r\ncd");
  EXPECT_EQ(Focused(), controls::kAdTextBox);

  // SetContent turns CR LF into the widget's LF, and Content turns it back.
  window_->edit_box(controls::kAdTextBox).SetContent("x\r\ny");
  EXPECT_EQ(As<QPlainTextEdit>(controls::kAdTextBox)->toPlainText(), "x\ny");
  EXPECT_EQ(window_->edit_box(controls::kAdTextBox).Content(), "x\r\ny");

  W(controls::kNovelDirectoryBox)->setFocus();
  // Enter in the one-line box neither moves the focus nor changes the text.
  Press(Qt::Key_Enter);
  EXPECT_EQ(Focused(), controls::kNovelDirectoryBox);
  EXPECT_TRUE(window_->edit_box(controls::kNovelDirectoryBox).Content().empty());

  W(controls::kUpdateButton)->setFocus();
  Press(Qt::Key_Return);
  // Return on a focused push button neither clicks it nor moves the focus.
  EXPECT_EQ(Count(controls::kUpdateButton, ControlEvent::kClicked), 0);
  EXPECT_EQ(Focused(), controls::kUpdateButton);
}

TEST_F(MainWindowTest, ProgressAndHeightAreClamped) {
  ProgressBar& bar = window_->progress_bar(controls::kProgressBar);
  // Positions are clamped to 0 to 100: 150 and 40000 show as 100, -5 shows as 0, and 37 is kept.
  for (const auto& [value, shown] : {std::pair{150, 100}, {-5, 0}, {40000, 100}, {37, 37}}) {
    bar.SetPosition(value);
    EXPECT_EQ(bar.Position(), shown) << value;
    EXPECT_EQ(As<QProgressBar>(controls::kProgressBar)->value(), shown) << value;
  }

  QWidget* main = window_->widget();
  const QPoint corner = main->pos();
  // SetHeight clamps 40000 down to 32627 and -5 up to 0, and it leaves the width and the top-left
  // corner unchanged.
  for (const auto& [value, height] : {std::pair{40000, 32627}, {-5, 0}, {424, 424}}) {
    window_->SetHeight(value);
    EXPECT_EQ(window_->Height(), height) << value;
    EXPECT_EQ(main->width(), 564) << value;
    EXPECT_EQ(main->pos(), corner) << value;
  }
}

TEST_F(MainWindowTest, AlwaysOnTopFollowsTheCheckBox) {
  ShowActive();
  QWidget* main = window_->widget();
  const QPoint corner = main->pos();
  QTest::mouseClick(W(controls::kAlwaysOnTopBox), Qt::LeftButton);
  EXPECT_TRUE(window_->toggle(controls::kAlwaysOnTopBox).IsChecked());
  EXPECT_TRUE(window_->IsAlwaysOnTop());
  // The flag is set on the native window handle, and changing it leaves the window shown in the
  // same place.
  EXPECT_TRUE(main->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(main->pos(), corner);

  QTest::mouseClick(W(controls::kAlwaysOnTopBox), Qt::LeftButton);
  EXPECT_FALSE(window_->IsAlwaysOnTop());
  EXPECT_FALSE(main->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
  // Each of the two clicks also reached the handlers as a kClicked event.
  EXPECT_EQ(Count(controls::kAlwaysOnTopBox, ControlEvent::kClicked), 2);
}

TEST_F(MainWindowTest, FirstActivationShowsTheVersionOverTheBannerOnce) {
  ShowActive();
  // The first activation reaches the handlers exactly once, and they set the version caption and
  // put the focus on the ad text box.
  EXPECT_EQ(Count(ui::kMainWindow, ControlEvent::kFirstActivation), 1);
  EXPECT_EQ(window_->label(controls::kVersionLabel).Caption(), "v1.03");
  EXPECT_EQ(As<QLabel>(controls::kVersionLabel)->text(), "v1.03");
  EXPECT_EQ(Focused(), controls::kAdTextBox);
  EXPECT_TRUE(W(controls::kVersionLabel)->isVisible());

  // Its background is the banner's own pixels under it.
  const QImage background = As<PictureLabel>(controls::kVersionLabel)->background_picture().toImage();
  const QImage banner =
      As<PictureBox>(controls::kBanner)->pixmap().toImage().copy(W(controls::kVersionLabel)->geometry());
  ASSERT_EQ(background.size(), QSize(32, 16));
  // Both images are converted to RGB32 so that a difference in stored format or alpha does not
  // count.
  EXPECT_EQ(background.convertToFormat(QImage::Format_RGB32), banner.convertToFormat(QImage::Format_RGB32));

  // Another activation does not run the handler again.
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(window_->widget(), &activate);
  EXPECT_EQ(Count(ui::kMainWindow, ControlEvent::kFirstActivation), 1);
}

TEST_F(MainWindowTest, BannerAndLinkOpenTheAuthorSiteOnThePress) {
  ShowActive();
  // The site opens on the press itself, before any release.
  QTest::mousePress(W(controls::kBanner), Qt::LeftButton, Qt::NoModifier, QPoint(100, 40));
  EXPECT_EQ(services_.url_opener.opened, std::vector<std::string>{config::kAuthorSiteAddress});
  QTest::mouseRelease(W(controls::kBanner), Qt::LeftButton, Qt::NoModifier, QPoint(100, 40));

  // The version label lies over the banner and keeps the press.
  QTest::mousePress(W(controls::kVersionLabel), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  // A right-button press on the banner opens nothing either, so the count stays at 1.
  QTest::mousePress(W(controls::kBanner), Qt::RightButton, Qt::NoModifier, QPoint(100, 40));
  EXPECT_EQ(services_.url_opener.opened.size(), 1u);

  auto* link = As<LinkLabel>(controls::kAuthorLink);
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(W(controls::kBanner)->cursor().shape(), Qt::PointingHandCursor);
  const auto colour = [link] { return link->palette().color(QPalette::WindowText).rgb() & 0xFFFFFFu; };
  // Synthetic enter and leave events drive the hover colour without moving a real pointer.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(link, &enter);
  EXPECT_EQ(colour(), ui::kLinkHoverBlue);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(link, &leave);
  EXPECT_EQ(colour(), ui::kLinkBlue);

  QTest::mousePress(link, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(services_.url_opener.opened.size(), 2u);
  EXPECT_EQ(services_.url_opener.opened.back(), config::kAuthorSiteAddress);
  EXPECT_TRUE(link->visited());
  // After opening, the link is marked visited but its colour goes back to kLinkBlue.
  EXPECT_EQ(colour(), ui::kLinkBlue);
  EXPECT_TRUE(services_.message_boxes.shown.empty());
}

TEST_F(MainWindowTest, ListItemsKeepTheirNativeBytes) {
  ListBox& list = window_->list_box(controls::kChapterList);
  // Each item pairs display text with native bytes, and the native bytes are kept exactly as given
  // rather than derived from the text.
  list.AddItem({"/书/第一章.txt", "/\xCA\xE9/\xB5\xDA\xD2\xBB.txt"});
  // A std::string built with length 4 keeps the zero byte, which a C string would cut at.
  list.AddItems({{"/a/2", std::string("/a/\x00\xFF", 4)}, {"/a/3", "/a/3"}});
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Item(0).text, "/书/第一章.txt");
  EXPECT_EQ(list.Item(0).native, "/\xCA\xE9/\xB5\xDA\xD2\xBB.txt");
  EXPECT_EQ(list.Item(1).native, std::string("/a/\x00\xFF", 4));
  EXPECT_EQ(list.Item(2).text, "/a/3");
  // An index below 0, or at or past the count, gives empty text and empty native bytes.
  for (const int outside : {-1, 3, 1000}) {
    EXPECT_TRUE(list.Item(outside).text.empty()) << outside;
    EXPECT_TRUE(list.Item(outside).native.empty()) << outside;
  }
  auto* widget = As<QListWidget>(controls::kChapterList);
  EXPECT_EQ(widget->item(0)->text(), Q("/书/第一章.txt"));
  EXPECT_TRUE(widget->updatesEnabled());
  ShowActive();
  // After the window is shown, each row is one pixel taller than the font height.
  EXPECT_EQ(widget->visualItemRect(widget->item(1)).height(), widget->fontMetrics().height() + 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(MainWindowTest, CaptureGivesAPictureOfTheControlRectangle) {
  const std::string bytes = window_->CaptureControlRect(controls::kVersionLabel);
  QImage picture;
  // CaptureControlRect returns encoded image bytes, and loadFromData finds the format from the
  // data itself.
  ASSERT_TRUE(picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())));
  EXPECT_EQ(picture.size(), QSize(32, 16));
  // An unknown control name gives an empty string instead of an error.
  EXPECT_TRUE(window_->CaptureControlRect("no such control").empty());
}

// The outer width is the described 564 with the frame the platform reports (the offscreen
// platform frames a window as a window manager does).
TEST_F(MainWindowTest, TheFrameIsPartOfTheOuterWidth) {
  ShowActive();
  QWidget* main = window_->widget();
  const QMargins frame = main->windowHandle()->frameMargins();
  ASSERT_GT(frame.left() + frame.right(), 0) << "a platform without frames shows nothing here";
  EXPECT_EQ(main->frameGeometry().width(), 564);
  // The client width is the outer 564 less the frame on both sides.
  EXPECT_EQ(main->width(), 564 - frame.left() - frame.right());
  EXPECT_EQ(main->minimumWidth(), main->maximumWidth());  // still not resizable
}

// A long task on a thread of its own: the window paints and shows the task's progress,
// shows the busy pointer, and drops the keys and clicks it gets meanwhile.
TEST_F(MainWindowTest, ABusyTaskLeavesTheWindowPaintingAndDropsItsInput) {
  ShowActive();
  QWidget* bar = W(controls::kProgressBar);
  // Counts paint events on the progress bar; returning false lets each event still reach the bar.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  bar->installEventFilter(&counter);
  std::atomic<bool> checked = false;
  bool busy_pointer = false;
  int paints_seen = 0;
  int position_seen = 0;
  // On the window's thread, while the task waits for it.
  std::function<void()> check = [&] {
    // Until the task has set 40 on the bar, check re-arms itself every 10 ms. It is a
    // std::function so the lambda can refer to itself.
    if (As<QProgressBar>(controls::kProgressBar)->value() != 40) {
      QTimer::singleShot(10, check);
      return;
    }
    position_seen = 40;
    // A nonzero count shows the bar repainted while RunBusy was running.
    paints_seen = counter.paints;
    busy_pointer =
        QApplication::overrideCursor() != nullptr && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    Press(Qt::Key_Escape);                                            // would close the window
    QTest::mouseClick(W(controls::kAlwaysOnTopBox), Qt::LeftButton);  // would tick it
    QTest::keyClicks(W(controls::kAdTextBox), "ad");
    // Setting this releases the task loop, so all of the input above arrived while the task was
    // still running.
    checked = true;
  };
  // Queued for the event loop, so it runs only once RunBusy is processing events.
  QTimer::singleShot(0, check);
  const std::thread::id window_thread = std::this_thread::get_id();
  std::thread::id task_thread;
  window_->RunBusy([&] {
    task_thread = std::this_thread::get_id();
    // Set from the task's own thread; check on the window thread waits until the widget shows it.
    window_->progress_bar(controls::kProgressBar).SetPosition(40);
    while (!checked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  EXPECT_NE(task_thread, window_thread);
  EXPECT_EQ(position_seen, 40);
  EXPECT_GT(paints_seen, 0);
  EXPECT_TRUE(busy_pointer);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // back to normal

  // Nothing of what was done meanwhile comes in later.
  QCoreApplication::processEvents();
  ASSERT_NE(window_->widget(), nullptr);
  EXPECT_TRUE(window_->widget()->isVisible());
  EXPECT_FALSE(window_->toggle(controls::kAlwaysOnTopBox).IsChecked());
  EXPECT_EQ(window_->edit_box(controls::kAdTextBox).Content(), "");
  EXPECT_EQ(window_->progress_bar(controls::kProgressBar).Position(), 40);

  // What the task throws comes out of RunBusy, and the window takes input again.
  EXPECT_THROW(window_->RunBusy([] { throw std::runtime_error("task failed"); }), std::runtime_error);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  QTest::keyClicks(W(controls::kAdTextBox), "ad");
  EXPECT_EQ(window_->edit_box(controls::kAdTextBox).Content(), "ad");
}

// The close button during a busy task: the task learns of it and may stop, the handler that
// ran it finishes (its report is shown), and then the window closes.
TEST_F(MainWindowTest, ACloseRequestDuringABusyTaskClosesTheWindowOnceTheHandlerIsDone) {
  ShowActive();
  bool open_after_task = false;
  bool task_told = false;
  // This sink acts only on the run button's click and ignores every other event.
  window_->SetEventSink([&](std::string_view control, ui::ControlEvent event) {
    if (control != controls::kRunButton || event != ui::ControlEvent::kClicked) return;
    // On the window's thread, while the task waits for it: what the close button sends.
    QTimer::singleShot(0, window_->widget(), [this] { window_->widget()->close(); });
    // RunBusy is entered from inside the click handler, so the close arrives while that handler is
    // still running.
    window_->RunBusy([&] {
      // Polls every 5 ms for at most 4000 rounds, about 20 seconds, before giving up.
      for (int wait = 0; wait < 4000 && !window_->CloseRequested(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      task_told = window_->CloseRequested();
    });
    // Flushing deferred deletes here shows the window is not deleted while its handler is still
    // running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    open_after_task = window_->widget() != nullptr && window_->widget()->isVisible();
  });
  QTest::mouseClick(W(controls::kRunButton), Qt::LeftButton);
  EXPECT_TRUE(task_told);
  EXPECT_TRUE(open_after_task) << "closed before its handler had reported";
  // Once the handler has returned, the pending close and deletion take effect.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window_->widget(), nullptr);
}

TEST_F(MainWindowTest, DestroyIsCarriedOutAfterTheHandlerReturns) {
  ShowActive();
  QTest::mouseClick(W(controls::kExitButton), Qt::LeftButton);
  EXPECT_EQ(Count(controls::kExitButton, ControlEvent::kClicked), 1);
  ASSERT_NE(window_->widget(), nullptr);  // only queued so far
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window_->widget(), nullptr);
}

TEST_F(MainWindowTest, AskingForAControlOfTheWrongKindIsAnError) {
  // Asking for a control through the wrong kind of adapter throws invalid_argument; asking through
  // the matching kind does not.
  EXPECT_THROW(window_->label(controls::kRunButton), std::invalid_argument);
  EXPECT_THROW(window_->toggle(controls::kChapterCountLabel), std::invalid_argument);
  EXPECT_NO_THROW(window_->toggle(controls::kAlwaysOnTopBox));
}

// A description that cannot be built gives no window and an Error naming what is wrong:
// the program's refusal (code 0), as the startup shows it before it exits.
TEST(QtWindowBuild, RefusesWhatCannotBeBuiltAndSaysWhy) {
  testing::TestApplication();
  testing::RecordingUrlOpener opener;
  const ui::WindowDescription& real = ui::MainWindowDescription();
  // The container 分组框9 appears nowhere in this description.
  const ui::ControlRow lost[] = {{"按钮1", ControlKind::kButton, "分组框9", {0, 0, 10, 10}, ".."}};
  const ui::ControlRow no_picture[] = {
      {"图片框1", ControlKind::kPictureBox, ui::kMainWindow, {0, 0, 560, 88}, "", 0, 0, "missing.jpg"}};
  ui::WindowSettings no_icon = real.window;
  no_icon.icon = "missing.ico";
  // Each case holds a label for the trace, the description to build, and the text the error must
  // contain.
  const struct {
    const char* label;
    ui::WindowDescription description;
    const char* named;
  } cases[] = {
      {"a control outside any container", {real.window, lost, {}}, "分组框9"},
      {"a picture that cannot be read", {real.window, no_picture, {}}, "missing.jpg"},
      {"an icon that cannot be read", {no_icon, real.controls, real.focus_order}, "missing.ico"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Result<std::unique_ptr<QtWindow>> built = QtWindow::Build(c.description, opener);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().code, 0);
    // The error text must name the missing container or file.
    EXPECT_NE(built.error().text.find(c.named), std::string::npos) << built.error().text;
  }
  // The unchanged description still builds, so each failure above comes from that case's change.
  const Result<std::unique_ptr<QtWindow>> built = QtWindow::Build(real, opener);
  ASSERT_TRUE(built.ok()) << built.error().text;
  EXPECT_NE(built.value(), nullptr);
}

}  // namespace
}  // namespace velmora::platform
