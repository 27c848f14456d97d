#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingMenu.h"
#include "ui/MenuProxy.h"

namespace {

using uitest::RecordingMenu;

struct Chooser : ui::Menu::ActionCallback {
  std::vector<ui::Menu::Item*> chosen;
  void menuItemChosen(ui::Menu::Item* item) override { chosen.push_back(item); }
};

TEST(MenuProxy, MirrorsItsItemsAndTheirStateIntoEveryInstance) {
  Chooser chooser;
  // Instances outlive the proxy, which takes its items out of them.
  RecordingMenu first;
  RecordingMenu second;
  ui::MenuProxy proxy(&chooser);
  ui::Menu::Item* copy = proxy.insertItem("Copy", nullptr, nullptr, nullptr, 0);
  copy->setChecked(true);
  copy->setShortcut('c' | ui::Menu::kCommand);

  ui::Menu::Item* mark = second.insertItem("Mine", nullptr, nullptr, nullptr, 0);
  proxy.addInstance(&first, nullptr);
  proxy.addInstance(&second, mark);
  EXPECT_EQ(first.describe(), "Copy*");
  EXPECT_EQ(second.describe(), "Copy*,Mine");
  EXPECT_EQ(second.item(0)->keyCode(), 'c' | ui::Menu::kCommand);

  // Items made later go before the instance's mark, or before the
  // counterpart of the item they are inserted before.
  ui::Menu::Item* paste = proxy.insertItem("Paste", nullptr, nullptr, nullptr, 0);
  proxy.insertItem("Cut", nullptr, copy, nullptr, 0);
  EXPECT_EQ(first.describe(), "Cut,Copy*,Paste");
  EXPECT_EQ(second.describe(), "Cut,Copy*,Paste,Mine");

  paste->setEnabled(false);
  copy->setChecked(false);
  copy->setText("Copy all");
  EXPECT_EQ(first.describe(), "Cut,Copy all,Paste~");
  EXPECT_EQ(second.describe(), "Cut,Copy all,Paste~,Mine");
  EXPECT_FALSE(paste->isEnabled());

  // A counterpart chosen is the proxy's item chosen, once, while enabled.
  first.find("Copy all")->choose();
  second.find("Paste")->choose();
  EXPECT_EQ(chooser.chosen, std::vector<ui::Menu::Item*>{copy});

  static_cast<ui::Menu&>(proxy).removeItem(paste);
  EXPECT_EQ(second.describe(), "Cut,Copy all,Mine");
  proxy.removeInstance(&first);
  EXPECT_EQ(first.describe(), "");
  EXPECT_EQ(second.describe(), "Cut,Copy all,Mine");
  EXPECT_FALSE(proxy.hasInstance(&first));
}

TEST(MenuProxy, SubmenusAreMirroredWithTheirItems) {
  Chooser chooser;
  RecordingMenu a;
  RecordingMenu b;
  ui::MenuProxy proxy(nullptr);
  ui::Menu::Item* more = proxy.insertItem("More", nullptr, nullptr, &chooser, ui::Menu::kSubmenu);
  ui::Menu::Item* deep = more->submenu()->insertItem("Deep", nullptr, nullptr, nullptr, 0);
  proxy.addInstance(&a, nullptr);
  proxy.addInstance(&b, nullptr);
  more->submenu()->insertItem("Later", nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(a.describe(), "More[Deep,Later]");
  EXPECT_EQ(b.describe(), "More[Deep,Later]");
  // The submenu's items reach the item's callback.
  b.find("Deep")->choose();
  EXPECT_EQ(chooser.chosen, std::vector<ui::Menu::Item*>{deep});
  proxy.removeInstance(&a);
  EXPECT_EQ(a.describe(), "");
  // Adding an instance again replaces its counterparts.
  proxy.addInstance(&b, nullptr);
  EXPECT_EQ(b.describe(), "More[Deep,Later]");
}

}  // namespace
