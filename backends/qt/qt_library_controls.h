// SPDX-License-Identifier: MIT
// The control kinds the library window adds, built with Qt Widgets: a list with tick boxes
// (QListWidget with checkable rows), a list with columns (QTreeWidget without a tree) and a
// read-only text view with highlighted stretches (QPlainTextEdit with extra selections).
// Each is registered under its name with its adapter, as the main window's controls are.
#pragma once

#include <QWidget>

#include "platform/error.h"
#include "ui/control_registry.h"
#include "ui/window_description.h"

namespace velmora::platform {

// The widget of a kCheckList, kColumnList or kTextView row, its adapter added to `adapters`;
// an Error (code 0) for a row of any other kind.
Result<QWidget*> CreateLibraryControl(const ui::ControlRow& control, QWidget* parent, ui::ControlRegistry& adapters);

}  // namespace velmora::platform
