// SPDX-License-Identifier: MIT
// A plain in-memory main window for handler tests that need no window toolkit. Controls
// come into being on first use of their name; every operation is recorded in plain fields
// that tests read back.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"

namespace velmora::testing {

class FakeLabel : public platform::Label {
 public:
  void SetCaption(std::string_view utf8) override { caption = utf8; }
  std::string Caption() const override { return caption; }
  void SetVisible(bool on) override {
    visible = on;
    visibility_changes.push_back(on);
  }
  void SetBackgroundPicture(const std::string& image_bytes) override { background = image_bytes; }
  platform::NativeHandle Handle() const override { return reinterpret_cast<platform::NativeHandle>(this); }

  std::string caption;
  bool visible = true;
  std::vector<bool> visibility_changes;
  std::string background;
};

class FakeEditBox : public platform::EditBox {
 public:
  std::string Content() const override { return content; }
  void SetContent(std::string_view utf8) override { content = utf8; }
  std::string content;
};

class FakeToggle : public platform::Toggle {
 public:
  bool IsChecked() const override { return checked; }
  bool checked = false;
};

class FakeProgressBar : public platform::ProgressBar {
 public:
  // Clamps like the real bar: first to 0..32767, then into the range 0..100.
  void SetPosition(int value) override;
  int Position() const override { return position; }
  int position = 0;
  std::vector<int> history;          // every position set, in order, after clamping
  std::vector<bool> set_while_busy;  // for each of `history`: whether RunBusy was running
  const bool* window_busy = nullptr;
  std::function<void(int)> on_position;  // the test's look at each position set, clamped
};

class FakeListBox : public platform::ListBox {
 public:
  void Clear() override { items.clear(); }
  void AddItem(platform::ListItem item) override { items.push_back(std::move(item)); }
  void AddItems(std::vector<platform::ListItem> more) override;
  int Count() const override { return static_cast<int>(items.size()); }
  platform::ListItem Item(int index) const override;
  std::vector<platform::ListItem> items;
};

class FakeCheckList : public platform::CheckList {
 public:
  void Clear() override { items.clear(); }
  void AddItems(std::vector<platform::CheckItem> more) override;
  int Count() const override { return static_cast<int>(items.size()); }
  platform::CheckItem Item(int index) const override;
  void SetChecked(int index, bool checked) override;
  int Current() const override { return items.empty() ? -1 : 0; }
  std::vector<platform::CheckItem> items;
};

class FakeColumnList : public platform::ColumnList {
 public:
  void SetHeadings(std::vector<std::string> names) override { headings = std::move(names); }
  void Clear() override { rows.clear(); }
  void AddRows(std::vector<std::vector<std::string>> more) override;
  int Count() const override { return static_cast<int>(rows.size()); }
  std::string Cell(int row, int column) const override;
  std::vector<std::string> headings;
  std::vector<std::vector<std::string>> rows;
};

class FakeTextView : public platform::TextView {
 public:
  void SetText(std::string_view utf8, std::vector<platform::Highlight> marked) override {
    text = utf8;
    highlights = std::move(marked);
  }
  std::string Text() const override { return text; }
  // The highlighted stretches' texts, in order.
  std::vector<std::string> Marked() const;
  std::string text;
  std::vector<platform::Highlight> highlights;
};

class FakeWindow : public platform::Window {
 public:
  // Starts with the initial states of the real window: 单选框1 and 单选框4 selected,
  // 标签7 showing "章节数： 0 篇", outer height 450 with a 26 px frame.
  FakeWindow();

  void SetCaption(std::string_view utf8) override { caption = utf8; }
  int Height() const override { return height; }
  void SetHeight(int value) override;
  int ClientHeight() const override { return height - frame_height; }
  void SetAlwaysOnTop(bool on) override { always_on_top = on; }
  platform::NativeHandle Handle() const override { return reinterpret_cast<platform::NativeHandle>(this); }
  void Destroy() override { destroy_requested = true; }
  void SetFocus(std::string_view control) override { focus = control; }
  void ProcessPendingEvents() override { ++pending_events_processed; }
  // Runs `work` in place, counting the runs and marking the time as busy.
  void RunBusy(const std::function<void()>& work) override;
  const std::atomic<bool>& CloseRequested() const override { return close_requested; }
  std::string CaptureControlRect(std::string_view control) override;

  platform::Label& label(std::string_view name) override { return Get(labels, name); }
  platform::EditBox& edit_box(std::string_view name) override { return Get(edit_boxes, name); }
  platform::Toggle& toggle(std::string_view name) override { return Get(toggles, name); }
  platform::ProgressBar& progress_bar(std::string_view name) override { return fake_progress_bar(name); }
  platform::ListBox& list_box(std::string_view name) override { return Get(list_boxes, name); }
  platform::CheckList& check_list(std::string_view name) override { return Get(check_lists, name); }
  platform::ColumnList& column_list(std::string_view name) override { return Get(column_lists, name); }
  platform::TextView& text_view(std::string_view name) override { return Get(text_views, name); }
  // Runs `work` in place as RunBusy does, noting the button that stays alive.
  void RunBusyWithStop(const std::function<void()>& work, std::string_view stop_button,
                       std::string_view progress_label) override;

  // Typed access for tests.
  FakeLabel& fake_label(std::string_view name) { return Get(labels, name); }
  FakeEditBox& fake_edit_box(std::string_view name) { return Get(edit_boxes, name); }
  FakeToggle& fake_toggle(std::string_view name) { return Get(toggles, name); }
  FakeProgressBar& fake_progress_bar(std::string_view name) {
    FakeProgressBar& bar = Get(progress_bars, name);
    bar.window_busy = &busy;
    return bar;
  }
  FakeListBox& fake_list_box(std::string_view name) { return Get(list_boxes, name); }
  FakeCheckList& fake_check_list(std::string_view name) { return Get(check_lists, name); }
  FakeColumnList& fake_column_list(std::string_view name) { return Get(column_lists, name); }
  FakeTextView& fake_text_view(std::string_view name) { return Get(text_views, name); }

  std::string caption;
  int height = 450;
  int frame_height = 26;
  bool always_on_top = false;
  bool destroy_requested = false;
  std::string focus;
  int pending_events_processed = 0;
  int busy_runs = 0;
  bool busy = false;                          // inside RunBusy
  std::atomic<bool> close_requested = false;  // the test asks to close: set it
  std::string captured_picture = "captured-pixels";
  std::vector<std::string> captures;      // names of the controls captured, in order
  std::vector<std::string> stop_buttons;  // RunBusyWithStop's stop buttons, one per run

 private:
  template <typename T>
  static T& Get(std::map<std::string, std::unique_ptr<T>, std::less<>>& controls, std::string_view name) {
    auto it = controls.find(name);
    if (it == controls.end()) it = controls.emplace(std::string(name), std::make_unique<T>()).first;
    return *it->second;
  }

  std::map<std::string, std::unique_ptr<FakeLabel>, std::less<>> labels;
  std::map<std::string, std::unique_ptr<FakeEditBox>, std::less<>> edit_boxes;
  std::map<std::string, std::unique_ptr<FakeToggle>, std::less<>> toggles;
  std::map<std::string, std::unique_ptr<FakeProgressBar>, std::less<>> progress_bars;
  std::map<std::string, std::unique_ptr<FakeListBox>, std::less<>> list_boxes;
  std::map<std::string, std::unique_ptr<FakeCheckList>, std::less<>> check_lists;
  std::map<std::string, std::unique_ptr<FakeColumnList>, std::less<>> column_lists;
  std::map<std::string, std::unique_ptr<FakeTextView>, std::less<>> text_views;
};

}  // namespace velmora::testing
