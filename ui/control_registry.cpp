// SPDX-License-Identifier: MIT
// The adapters of a window's controls by name (ui/control_registry.h).
#include "ui/control_registry.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace velmora::ui {
namespace {

// Shared by every accessor below: finds `name` in the one map of its kind and returns the adapter
// that map owns, so the reference stays good for as long as the registry keeps that entry. `kind`
// is used only to word the exception. A missing name throws instead of yielding a null, so callers
// never need to check the result.
template <typename T>
T& Lookup(const std::map<std::string, std::unique_ptr<T>, std::less<>>& adapters, std::string_view name,
          const char* kind) {
  // The map's std::less<> comparator is transparent, so the string_view is compared as it is,
  // without building a std::string key for each lookup.
  const auto it = adapters.find(name);
  if (it == adapters.end())
    throw std::invalid_argument("the main window has no " + std::string(kind) + " named " + std::string(name));
  return *it->second;
}

}  // namespace

// Each kind has a map of its own, so one name may carry, say, both a label and a toggle. Within a
// kind, emplace leaves an existing entry untouched.
void ControlRegistry::Add(std::string_view name, std::unique_ptr<platform::Label> label) {
  labels_.emplace(name, std::move(label));
}
void ControlRegistry::Add(std::string_view name, std::unique_ptr<platform::EditBox> edit_box) {
  edit_boxes_.emplace(name, std::move(edit_box));
}
void ControlRegistry::Add(std::string_view name, std::unique_ptr<platform::Toggle> toggle) {
  toggles_.emplace(name, std::move(toggle));
}
void ControlRegistry::Add(std::string_view name, std::unique_ptr<platform::ProgressBar> progress_bar) {
  progress_bars_.emplace(name, std::move(progress_bar));
}
void ControlRegistry::Add(std::string_view name, std::unique_ptr<platform::ListBox> list_box) {
  list_boxes_.emplace(name, std::move(list_box));
}
void ControlRegistry::Add(std::string_view name, std::unique_ptr<platform::CheckList> check_list) {
  check_lists_.emplace(name, std::move(check_list));
}
void ControlRegistry::Add(std::string_view name, std::unique_ptr<platform::ColumnList> column_list) {
  column_lists_.emplace(name, std::move(column_list));
}
void ControlRegistry::Add(std::string_view name, std::unique_ptr<platform::TextView> text_view) {
  text_views_.emplace(name, std::move(text_view));
}

// The accessors are const yet hand out a mutable adapter: const reaches only the maps and their
// unique_ptrs, not the objects they point to.
platform::Label& ControlRegistry::label(std::string_view name) const { return Lookup(labels_, name, "label"); }
platform::EditBox& ControlRegistry::edit_box(std::string_view name) const {
  return Lookup(edit_boxes_, name, "edit box");
}
platform::Toggle& ControlRegistry::toggle(std::string_view name) const {
  return Lookup(toggles_, name, "check box or radio button");
}
platform::ProgressBar& ControlRegistry::progress_bar(std::string_view name) const {
  return Lookup(progress_bars_, name, "progress bar");
}
platform::ListBox& ControlRegistry::list_box(std::string_view name) const {
  return Lookup(list_boxes_, name, "list box");
}
platform::CheckList& ControlRegistry::check_list(std::string_view name) const {
  return Lookup(check_lists_, name, "list with tick boxes");
}
platform::ColumnList& ControlRegistry::column_list(std::string_view name) const {
  return Lookup(column_lists_, name, "list with columns");
}
platform::TextView& ControlRegistry::text_view(std::string_view name) const {
  return Lookup(text_views_, name, "text view");
}

}  // namespace velmora::ui
