// SPDX-License-Identifier: MIT
#include "tests/support/fake_window.h"

#include <algorithm>

#include "ui/control_names.h"

namespace velmora::testing {

// Clamping to 0..32767 and then to 0..100 lands where 0..100 alone would: 40000 becomes 32767 and
// then 100, and -5 becomes 0.
void FakeProgressBar::SetPosition(int value) {
  position = std::clamp(std::clamp(value, 0, 32767), 0, 100);
  history.push_back(position);
  // Reads false when the bar was never fetched through fake_progress_bar, which is the only place
  // that sets window_busy.
  set_while_busy.push_back(window_busy != nullptr && *window_busy);
  if (on_position) on_position(position);
}

void FakeCheckList::AddItems(std::vector<platform::CheckItem> more) {
  for (auto& item : more) items.push_back(std::move(item));
}

platform::CheckItem FakeCheckList::Item(int index) const {
  // An index out of range gives a default item instead of an error, as SetChecked below ignores
  // one.
  if (index < 0 || index >= Count()) return {};
  return items[static_cast<size_t>(index)];
}

void FakeCheckList::SetChecked(int index, bool checked) {
  if (index >= 0 && index < Count()) items[static_cast<size_t>(index)].checked = checked;
}

void FakeColumnList::AddRows(std::vector<std::vector<std::string>> more) {
  for (auto& row : more) rows.push_back(std::move(row));
}

std::string FakeColumnList::Cell(int row, int column) const {
  // Rows may be ragged, so a column past a row's own cells also gives an empty string.
  if (row < 0 || row >= Count() || column < 0) return {};
  const std::vector<std::string>& cells = rows[static_cast<size_t>(row)];
  return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)] : std::string();
}

std::vector<std::string> FakeTextView::Marked() const {
  std::vector<std::string> marked;
  for (const platform::Highlight& highlight : highlights)
    marked.push_back(text.substr(highlight.offset, highlight.length));
  return marked;
}

void FakeListBox::AddItems(std::vector<platform::ListItem> more) {
  for (auto& item : more) items.push_back(std::move(item));
}

platform::ListItem FakeListBox::Item(int index) const {
  if (index < 0 || index >= Count()) return {};
  return items[static_cast<size_t>(index)];
}

FakeWindow::FakeWindow() {
  fake_toggle(ui::controls::kDeleteModeRadio).checked = true;
  fake_toggle(ui::controls::kHalfWidthRadio).checked = true;
  fake_label(ui::controls::kChapterCountLabel).caption = "章节数： 0 篇";
}

void FakeWindow::SetHeight(int value) { height = std::clamp(value, 0, 32627); }

// busy_runs counts a run even when work throws; busy is cleared before rethrowing so the window is
// not left busy after the throw.
void FakeWindow::RunBusy(const std::function<void()>& work) {
  ++busy_runs;
  busy = true;
  try {
    work();
  } catch (...) {
    busy = false;
    throw;
  }
  busy = false;
}

// The progress label is ignored.
void FakeWindow::RunBusyWithStop(const std::function<void()>& work, std::string_view stop_button, std::string_view) {
  stop_buttons.emplace_back(stop_button);
  RunBusy(work);
}

// Every control gives back the same captured_picture; only the order of the names asked for is
// kept.
std::string FakeWindow::CaptureControlRect(std::string_view control) {
  captures.emplace_back(control);
  return captured_picture;
}

}  // namespace velmora::testing
