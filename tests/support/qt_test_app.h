// SPDX-License-Identifier: MIT
// The one Qt application of a GUI test process, created on first use and set up exactly as
// the program sets itself up (Qt's texts in Chinese, no settings file of Qt's own), and a
// way to act on a modal dialog while the call under test waits for it.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace velmora::testing {

QApplication& TestApplication();

// The visible top-level widget of type T, or nullptr.
template <typename T>
T* FindOpen() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* found = qobject_cast<T*>(widget); found != nullptr && found->isVisible()) return found;
  }
  return nullptr;
}

// Runs `act` on the dialog of type T once it is open; the modal call under test waits
// meanwhile in its own event loop.
template <typename T>
void WhenOpen(std::function<void(T&)> act) {
  QTimer::singleShot(0, [act] {
    if (T* dialog = FindOpen<T>()) {
      act(*dialog);
    } else {
      WhenOpen<T>(act);
    }
  });
}

}  // namespace velmora::testing
