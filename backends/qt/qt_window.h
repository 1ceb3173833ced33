// SPDX-License-Identifier: MIT
// The main window built with Qt Widgets from its description. Controls are widgets whose
// object names are the control names; the window reports control events by name to an
// event sink and applies the window-level key filter to every key press.
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/services.h"
#include "platform/window.h"
#include "ui/control_event.h"
#include "ui/control_registry.h"
#include "ui/window_description.h"

class QButtonGroup;
class QKeyEvent;

namespace velmora::platform {

class MainWidget;

class QtWindow final : public Window {
 public:
  using EventSink = std::function<void(std::string_view control, ui::ControlEvent event)>;

  // Builds the window hidden, centred on the primary screen for its described size. The
  // Error (code 0) says why the description cannot be built: a control whose container is
  // not a container described before it, a name used twice, a focus stop that is not a
  // described Tab control, a picture that cannot be read. Needs a QApplication.
  static Result<std::unique_ptr<QtWindow>> Build(const ui::WindowDescription& description, UrlOpener& url_opener);
  ~QtWindow() override;
  QtWindow(const QtWindow&) = delete;
  QtWindow& operator=(const QtWindow&) = delete;

  void SetEventSink(EventSink sink) { sink_ = std::move(sink); }
  // Shows the window in its normal state and makes it the active window.
  void Show();

  // The main window's widget; null once it has been destroyed.
  QWidget* widget() const;
  // The control's widget; null for an unknown name or once the window is gone.
  QWidget* control(std::string_view name) const;
  bool IsAlwaysOnTop() const;
  // Makes the outer width, frame included, the described width, once the window system
  // tells the frame (X11 window managers do, through _NET_FRAME_EXTENTS); without a frame
  // the client area has the whole width.
  void FitOuterWidth();

  void SetCaption(std::string_view utf8) override;
  int Height() const override;
  void SetHeight(int height) override;
  int ClientHeight() const override;
  void SetAlwaysOnTop(bool on) override;
  NativeHandle Handle() const override;
  void Destroy() override;
  void SetFocus(std::string_view control) override;
  void ProcessPendingEvents() override;
  // Runs `work` on a thread of its own while the window's thread goes on painting in a
  // loop of its own, every window of the program dropping its input and showing the
  // busy pointer. A close request of the main window meanwhile is kept: the window closes
  // once the handler that ran the task has returned.
  void RunBusy(const std::function<void()>& work) override;
  const std::atomic<bool>& CloseRequested() const override { return close_requested_; }
  std::string CaptureControlRect(std::string_view control) override;

  Label& label(std::string_view name) override;
  EditBox& edit_box(std::string_view name) override;
  Toggle& toggle(std::string_view name) override;
  ProgressBar& progress_bar(std::string_view name) override;
  ListBox& list_box(std::string_view name) override;
  CheckList& check_list(std::string_view name) override;
  ColumnList& column_list(std::string_view name) override;
  TextView& text_view(std::string_view name) override;
  // RunBusy with `stop_button` taking the mouse and the keyboard (it has the focus meanwhile).
  void RunBusyWithStop(const std::function<void()>& work, std::string_view stop_button,
                       std::string_view progress_label) override;

 private:
  friend class MainWidget;
  explicit QtWindow(const ui::WindowDescription& description);

  // Builds the main widget and every control of the description; the Error says which
  // picture or icon cannot be read.
  Result<void> BuildControls(UrlOpener& url_opener);
  // The top-level widget: its icon, caption, fixed size and place in the middle of the screen.
  Result<void> BuildMainWidget();
  // The widget of one control row, with its adapter registered, or why it cannot be built.
  // Radio buttons are grouped per container in `radio_groups`.
  Result<QWidget*> CreateControl(const ui::ControlRow& control, QWidget* parent, UrlOpener& url_opener,
                                 std::map<QWidget*, QButtonGroup*>& radio_groups);
  Result<QWidget*> CreatePictureBox(const ui::ControlRow& control, QWidget* parent);
  QWidget* CreateLabel(const ui::ControlRow& control, QWidget* parent);
  QWidget* CreateEditBox(const ui::ControlRow& control, QWidget* parent);
  QWidget* CreateToggle(const ui::ControlRow& control, QWidget* parent,
                        std::map<QWidget*, QButtonGroup*>& radio_groups);
  // What every control gets: its name, place, focus policy, cursor, click report and the
  // window's key filter.
  void SetUpControl(const ui::ControlRow& control, QWidget& widget);
  // The stacking order and the tab chain of the description.
  void StackAndChainControls();
  void Report(std::string_view control, ui::ControlEvent event);
  // The window-level key filter; true when the key press was consumed.
  bool FilterKey(std::string_view focused, const QKeyEvent& key);
  bool IsFocusable(std::string_view name) const;

  const ui::WindowDescription& description_;
  QPointer<MainWidget> widget_;
  std::map<std::string, QPointer<QWidget>, std::less<>> controls_;
  ui::ControlRegistry adapters_;
  EventSink sink_;
  std::atomic<bool> close_requested_ = false;
};

// The top-level widget: delivers the first activation once and filters the keys of every
// control. A close request is always granted and deletes it.
class MainWidget : public QWidget {
 public:
  explicit MainWidget(QtWindow& owner);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QtWindow& owner_;
  bool activated_once_ = false;
};

}  // namespace velmora::platform
