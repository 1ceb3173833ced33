// SPDX-License-Identifier: MIT
// The controls of a window as the handlers reach them: a window backend registers the adapter
// of each control it builds under the control's name, and the window's lookups (label(),
// edit_box(), ...) come here, whichever toolkit draws the controls.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace velmora::ui {

class ControlRegistry {
 public:
  // A name registered twice for the same kind keeps its first adapter.
  void Add(std::string_view name, std::unique_ptr<platform::Label> label);
  void Add(std::string_view name, std::unique_ptr<platform::EditBox> edit_box);
  void Add(std::string_view name, std::unique_ptr<platform::Toggle> toggle);
  void Add(std::string_view name, std::unique_ptr<platform::ProgressBar> progress_bar);
  void Add(std::string_view name, std::unique_ptr<platform::ListBox> list_box);
  void Add(std::string_view name, std::unique_ptr<platform::CheckList> check_list);
  void Add(std::string_view name, std::unique_ptr<platform::ColumnList> column_list);
  void Add(std::string_view name, std::unique_ptr<platform::TextView> text_view);

  // The adapter registered under `name` for that kind; throws std::invalid_argument naming
  // the kind and the name when there is none (a handler asking for a control the window
  // does not have is a programming error).
  platform::Label& label(std::string_view name) const;
  platform::EditBox& edit_box(std::string_view name) const;
  platform::Toggle& toggle(std::string_view name) const;
  platform::ProgressBar& progress_bar(std::string_view name) const;
  platform::ListBox& list_box(std::string_view name) const;
  platform::CheckList& check_list(std::string_view name) const;
  platform::ColumnList& column_list(std::string_view name) const;
  platform::TextView& text_view(std::string_view name) const;

 private:
  template <typename T>
  using Adapters = std::map<std::string, std::unique_ptr<T>, std::less<>>;

  Adapters<platform::Label> labels_;
  Adapters<platform::EditBox> edit_boxes_;
  Adapters<platform::Toggle> toggles_;
  Adapters<platform::ProgressBar> progress_bars_;
  Adapters<platform::ListBox> list_boxes_;
  Adapters<platform::CheckList> check_lists_;
  Adapters<platform::ColumnList> column_lists_;
  Adapters<platform::TextView> text_views_;
};

}  // namespace velmora::ui
