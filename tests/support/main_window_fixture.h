// SPDX-License-Identifier: MIT
// The main window built from its description for a headless test: its events go to the
// real handlers, which meet scripted dialogs, a recording browser opener and scripted HTTP.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/event_wiring.h"
#include "backends/qt/qt_window.h"
#include "tests/support/qt_test_app.h"
#include "tests/support/scripted_services.h"
#include "ui/app_context.h"
#include "ui/window_description.h"

namespace velmora::platform {

class MainWindowTest : public ::testing::Test {
 protected:
  // TestApplication comes first because the window's widgets need a QApplication. A failed ASSERT
  // here ends SetUp, and gtest then skips the test body.
  void SetUp() override {
    testing::TestApplication();
    Result<std::unique_ptr<QtWindow>> built = QtWindow::Build(ui::MainWindowDescription(), services_.url_opener);
    ASSERT_TRUE(built.ok()) << built.error().text;
    window_ = std::move(built.value());
    ASSERT_NE(window_, nullptr);
    // context_ is optional because AppContext takes the window and can only be built once window_
    // exists.
    context_.emplace(ui::AppContext{*window_, services_.message_boxes, services_.folder_chooser, services_.url_opener,
                                    services_.http});
    // Each event is recorded first for Count, then dispatched to the real handlers through the
    // context.
    window_->SetEventSink([this](std::string_view control, ui::ControlEvent event) {
      events_.emplace_back(std::string(control), event);
      app::DispatchEvent(*context_, control, event);
    });
  }

  // Shown and active; the first activation has run its handler.
  void ShowActive() {
    window_->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_->widget()));
  }

  QWidget* W(std::string_view name) const {
    QWidget* widget = window_->control(name);
    // EXPECT rather than ASSERT: a missing control is reported and nullptr goes back to the
    // caller.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  template <typename T>
  T* As(std::string_view name) const {
    // dynamic_cast gives nullptr when the control exists but is not a T.
    return dynamic_cast<T*>(W(name));
  }
  static std::string Focused() {
    QWidget* focus = QApplication::focusWidget();
    // Gives an empty string when no widget has focus, otherwise the focused widget's objectName.
    return focus ? focus->objectName().toStdString() : std::string();
  }
  static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    // A failed ASSERT in this void helper returns only from Press; the test itself continues.
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key, modifiers);
  }
  int Count(std::string_view control, ui::ControlEvent event) const {
    // Counts exact (control, event) pairs, so the same control with another event is not counted.
    return static_cast<int>(std::count(events_.begin(), events_.end(), std::pair{std::string(control), event}));
  }

  // services_ is declared before window_ and context_, so it is destroyed after the two it was
  // handed to.
  testing::ScriptedApp services_;
  std::unique_ptr<QtWindow> window_;
  std::optional<ui::AppContext> context_;
  std::vector<std::pair<std::string, ui::ControlEvent>> events_;
};

}  // namespace velmora::platform
