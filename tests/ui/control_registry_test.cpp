// SPDX-License-Identifier: MIT
// The registry both window backends keep their controls' adapters in: each lookup finds the
// adapter registered for that kind under that name, and nothing else.
#include "ui/control_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace velmora::ui {
namespace {

// Keeps the caption it is given and returns it from Caption; the other overrides do nothing, and
// Handle always reports 0.
struct FakeLabel : platform::Label {
  void SetCaption(std::string_view utf8) override { caption = utf8; }
  std::string Caption() const override { return caption; }
  void SetVisible(bool) override {}
  void SetBackgroundPicture(const std::string&) override {}
  platform::NativeHandle Handle() const override { return 0; }
  std::string caption;
};
// The remaining fakes only satisfy their interfaces with fixed empty, false or zero answers, since
// these tests compare addresses and never call them.
struct FakeEditBox : platform::EditBox {
  std::string Content() const override { return {}; }
  void SetContent(std::string_view) override {}
};
struct FakeToggle : platform::Toggle {
  bool IsChecked() const override { return false; }
};
struct FakeProgressBar : platform::ProgressBar {
  void SetPosition(int) override {}
  int Position() const override { return 0; }
};
struct FakeListBox : platform::ListBox {
  void Clear() override {}
  void AddItem(platform::ListItem) override {}
  void AddItems(std::vector<platform::ListItem>) override {}
  int Count() const override { return 0; }
  platform::ListItem Item(int) const override { return {}; }
};

// The message of the exception `lookup` throws, or "" when it throws none.
template <typename Lookup>
std::string Refusal(Lookup lookup) {
  // Only std::invalid_argument is caught, so any other exception escapes and fails the test; a
  // lookup that returns normally yields the empty string, which no expected message equals.
  try {
    lookup();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return {};
}

TEST(ControlRegistry, FindsEachAdapterByKindAndName) {
  ControlRegistry registry;
  auto label = std::make_unique<FakeLabel>();
  // The raw address is taken before the move below, because moving leaves the unique_ptr empty;
  // matching it to a lookup's result shows the registry returns the very object it took.
  auto* label_at = label.get();
  auto edit_box = std::make_unique<FakeEditBox>();
  auto* edit_box_at = edit_box.get();
  auto toggle = std::make_unique<FakeToggle>();
  auto* toggle_at = toggle.get();
  auto bar = std::make_unique<FakeProgressBar>();
  auto* bar_at = bar.get();
  auto list = std::make_unique<FakeListBox>();
  auto* list_at = list.get();
  registry.Add("标签1", std::move(label));
  registry.Add("编辑框1", std::move(edit_box));
  registry.Add("单选框1", std::move(toggle));
  registry.Add("进度条1", std::move(bar));
  registry.Add("列表框1", std::move(list));

  EXPECT_EQ(&registry.label("标签1"), label_at);
  EXPECT_EQ(&registry.edit_box("编辑框1"), edit_box_at);
  EXPECT_EQ(&registry.toggle("单选框1"), toggle_at);
  EXPECT_EQ(&registry.progress_bar("进度条1"), bar_at);
  EXPECT_EQ(&registry.list_box("列表框1"), list_at);
}

TEST(ControlRegistry, NamesTheKindAndNameItLacks) {
  ControlRegistry registry;
  // Only a label is registered, so each refusal below comes from a kind or name mismatch; the
  // message states the kind in words, with a toggle described as a check box or radio button, and
  // then the name as passed.
  registry.Add("标签1", std::make_unique<FakeLabel>());
  // A name registered for one kind is no control of another.
  EXPECT_EQ(Refusal([&] { registry.edit_box("标签1"); }), "the main window has no edit box named 标签1");
  EXPECT_EQ(Refusal([&] { registry.label("标签2"); }), "the main window has no label named 标签2");
  EXPECT_EQ(Refusal([&] { registry.toggle("x"); }), "the main window has no check box or radio button named x");
  EXPECT_EQ(Refusal([&] { registry.progress_bar("x"); }), "the main window has no progress bar named x");
  EXPECT_EQ(Refusal([&] { registry.list_box("x"); }), "the main window has no list box named x");
}

TEST(ControlRegistry, KeepsTheFirstAdapterOfANameRegisteredTwice) {
  ControlRegistry registry;
  auto first = std::make_unique<FakeLabel>();
  auto* first_at = first.get();
  registry.Add("标签1", std::move(first));
  // The second Add under the same name leaves the first registration in place, so the lookup still
  // returns the address captured before the first move.
  registry.Add("标签1", std::make_unique<FakeLabel>());
  EXPECT_EQ(&registry.label("标签1"), first_at);
}

}  // namespace
}  // namespace velmora::ui
