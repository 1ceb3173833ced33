// SPDX-License-Identifier: MIT
// Closing the window while the batch command runs: the run stops after the chapter in hand,
// the completion prompt says how far it went, and the chapters not reached keep their bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handlers/batch_removal.h"
#include "tests/support/batch_fixture.h"
#include "tests/support/scripted_services.h"
#include "tests/support/temp_dir.h"
#include "ui/control_names.h"

namespace velmora::handlers {
namespace {

namespace controls = ui::controls;
using testing::kAdGbk;
using testing::kAdUtf8;
using testing::kChapterGbk;

TEST(RunBatchRemoval, ClosingTheWindowStopsTheRunAfterTheChapterInHandAndSaysHowFarItWent) {
  testing::TempDir dir;
  testing::ScriptedApp app;
  const std::vector<std::string> names = {"1.txt", "2.txt", "3.txt", "4.txt"};
  for (const std::string& name : names) {
    dir.Write(name, kChapterGbk);
    app.window.fake_list_box(controls::kChapterList).items.push_back({dir.Native(name), dir.Native(name)});
  }
  app.window.fake_edit_box(controls::kAdTextBox).content = kAdUtf8;
  // The close button, pressed while the first chapter is handled.
  testing::FakeProgressBar& bar = app.window.fake_progress_bar(controls::kProgressBar);
  bar.on_position = [&](int position) {
    if (position > 0) app.window.close_requested = true;
  };

  RunBatchRemoval(app.context);

  ASSERT_EQ(app.message_boxes.shown.size(), 1u);
  const std::string& said = app.message_boxes.shown[0].text;
  EXPECT_NE(said.find("窗口关闭，批量去除已在第 1 个文件后停止：已改写 1 个，其余 3 个文件未处理"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("未处理）"), std::string::npos) << "the chapters not reached are counted, not listed: " << said;
  EXPECT_EQ(app.message_boxes.shown[0].style, platform::kStyleIconWarning);
  EXPECT_EQ(dir.Read("1.txt").find(kAdGbk), std::string::npos);
  for (const char* name : {"2.txt", "3.txt", "4.txt"}) EXPECT_EQ(dir.Read(name), kChapterGbk) << name;
}

TEST(RunBatchRemoval, WithoutACloseTheRunGoesToTheEnd) {
  testing::TempDir dir;
  testing::ScriptedApp app;
  for (const char* name : {"1.txt", "2.txt"}) {
    dir.Write(name, kChapterGbk);
    app.window.fake_list_box(controls::kChapterList).items.push_back({dir.Native(name), dir.Native(name)});
  }
  app.window.fake_edit_box(controls::kAdTextBox).content = kAdUtf8;
  RunBatchRemoval(app.context);
  ASSERT_EQ(app.message_boxes.shown.size(), 1u);
  EXPECT_EQ(app.message_boxes.shown[0].text.find("停止"), std::string::npos);
  for (const char* name : {"1.txt", "2.txt"}) EXPECT_EQ(dir.Read(name).find(kAdGbk), std::string::npos);
}

}  // namespace
}  // namespace velmora::handlers
