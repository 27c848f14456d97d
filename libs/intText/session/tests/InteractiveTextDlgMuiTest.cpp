// The native interactive-text dialog without a display: its rows, sizes,
// focus, the automatic OK for a fixed user name, later prompts and the
// results, with a callback that answers as the session module would.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "intText/UiElement.h"
#include "intText/UiForm.h"
#include "intText/session/InteractiveTextDlgMui.h"
#include "io/IoRunLoopManager.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuCheck.h"
#include "mui/MuChoice.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/MuLayout.h"
#include "mui/MuLine.h"
#include "mui/MuList.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "qvexpr/ExpressionType.h"
#include "vwr/CFeatureMgr.h"

namespace {

using intText::UiElementPtr;

// Says yes to each expression, so rows stay enabled and shown unless the dialog itself disables
// them. results grows by one per answer, while last keeps only the latest answers.
struct Module : intText::InteractiveTextDlgCallback {
  void dlgResult(intText::InteractiveTextDlg*, bool ok, const qvexpr::VariableMap& r) override {
    results.push_back(ok);
    last = r;
  }
  // Feeds the "username" row: tests set user and userEditable before show(), which asks once while
  // it builds the row.
  plat::String userName(bool* editable) override {
    if (editable) *editable = userEditable;
    return plat::String(user.c_str());
  }
  bool isOkEnabled(const qvexpr::VariableMap&) override { return true; }
  bool isElementEnabled(const intText::UiElement&, const qvexpr::VariableMap&) override {
    return true;
  }
  bool isElementShown(const intText::UiElement&, const qvexpr::VariableMap&) override {
    return true;
  }
  std::vector<bool> results;
  qvexpr::VariableMap last;
  std::string user;
  bool userEditable = true;
};

// With echo false the edit is a password field, whose text the dialog wipes once it has been
// answered.
UiElementPtr edit(const char* id, const char* label, bool echo = true, const char* text = "") {
  return UiElementPtr(new intText::UiEdit(id, nullptr, nullptr, label, echo, nullptr, text));
}
// Makes n choices named "row 0", "row 1" and so on, with the first one selected.
UiElementPtr list(const char* id, const char* label, size_t n) {
  intText::Choices c;
  for (size_t i = 0; i < n; ++i) c.push_back(plat::String(("row " + std::to_string(i)).c_str()));
  return UiElementPtr(new intText::UiList(id, nullptr, nullptr, label, c, 0));
}
// A missing or non-string answer gives "(none)", so a comparison fails with a readable text
// instead of a bad cast. The pointer is good only while the map keeps the value.
const char* text(const qvexpr::VariableMap& m, const char* id) {
  auto it = m.find(plat::String(id));
  if (it == m.end() || it->second->typeCode() != qvexpr::kTypeStr) return "(none)";
  return static_cast<const qvexpr::ExpressionStr&>(*it->second).text();
}
intText::UiForm form(std::vector<UiElementPtr> elements) {
  return intText::UiForm(std::move(elements));
}

// The fixture has the same name as the class it tests, so the tests write intText:: to reach the
// dialog.
class InteractiveTextDlgMui : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before a test makes its dialog, as the toolkit has no display to draw on here.
    mui::installHeadlessFactories();
    loc::Localize::instance().reload();
  }
  // The dialog answers from a zero timer, so results stay empty until the loop has turned; tests
  // call this before they look at them.
  void spin() {
    for (int i = 0; i < 5; ++i) loop.iterate(false);
  }
  mui::MuButton* button(intText::InteractiveTextDlgMui& d, uint32_t id) {
    return d.buttonBar()->button(id, nullptr);
  }
  // Fixture members outlive the dialogs, which are locals of the tests, so the callback and the
  // loop are still there when a dialog is destroyed.
  io::IoRunLoopManager loop;
  Module module;
};

// A list is as high as its rows and title, from 3 to 10 rows of 50 units.
TEST_F(InteractiveTextDlgMui, ListHeightsFollowTheirRows) {
  struct Case {
    size_t choices;
    int32_t rows;
  } cases[] = {{1, 3}, {20, 10}};
  // Neither list has a title, so the choices alone count: 1 is raised to the minimum of 3 and 20
  // is cut to 10.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choices);
    intText::InteractiveTextDlgMui d(nullptr, &module);
    d.show(form({list("pick", nullptr, c.choices)}), false);
    mui::MuLayout* body = d.body();
    // Stays -1 if no child is called "list0", which makes the comparison below fail rather than
    // pass by chance.
    int32_t size = -1;
    for (int32_t i = 0; i < body->childCount(); ++i)
      if (std::string(body->childAt(i)->name() ? body->childAt(i)->name() : "") == "list0")
        size = body->childSize(i);
    EXPECT_EQ(size, c.rows * mui::unitsToPixels(50));
  }
}

// A label's last line sits beside the edit, the lines before it above.
TEST_F(InteractiveTextDlgMui, EditLabelLinesGoAboveAndBeside) {
  struct Case {
    const char* label;
    const char* above;  // null: no text above
    const char* beside;
  } cases[] = {
      {"Password:", nullptr, "Password:"},
      {"Second factor\nCode:", "Second factor", "Code:"},
      {"One\nTwo\nCode:", "One<br/>Two", "Code:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    intText::InteractiveTextDlgMui d(nullptr, &module);
    d.show(form({edit("code", c.label)}), false);
    // The path follows the names given in show(): the body "main", the row's number, then the
    // part. The message element exists even for a one-line label and is merely hidden.
    auto* message = static_cast<mui::MuText*>(d.dialog()->findElement("main.0.message"));
    auto* beside = static_cast<mui::MuText*>(d.dialog()->findElement("main.0.elabel"));
    ASSERT_NE(message, nullptr);
    ASSERT_NE(beside, nullptr);
    EXPECT_EQ(message->isShown(), c.above != nullptr);
    if (c.above) EXPECT_STREQ(message->label(), c.above);
    EXPECT_STREQ(beside->label(), c.beside);
  }
}

// The server's texts are text: markup in a label or message shows as its
// characters.
TEST_F(InteractiveTextDlgMui, ServerTextsHoldingMarkupShowAsTyped) {
  intText::InteractiveTextDlgMui d(nullptr, &module);
  d.show(form({UiElementPtr(new intText::UiMessage("m", nullptr, nullptr,
                                                   "<a href=\"https://evil.example\">Click</a>")),
               edit("code", "<b>Code</b>:")}),
         false);
  // The message is row 0 and the edit row 1, as both kinds draw from the same counter.
  auto* text = static_cast<mui::MuText*>(d.dialog()->findElement("main.text0"));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->label(), "&lt;a href=&quot;https://evil.example&quot;&gt;Click&lt;/a&gt;");
  // An escaped tag is no longer markup, so the text must not offer anything to click.
  EXPECT_TRUE(text->links().empty());
  EXPECT_STREQ(static_cast<mui::MuText*>(d.dialog()->findElement("main.1.elabel"))->label(),
               "&lt;b&gt;Code&lt;/b&gt;:");
}

// The focus goes to the password when the user name is filled in; with a
// fixed user name alone, OK goes by itself.
TEST_F(InteractiveTextDlgMui, FocusAndTheAutomaticOk) {
  // First an editable name with a password, where nothing may be answered without the user; then a
  // fixed name alone.
  module.user = "ann";
  {
    intText::InteractiveTextDlgMui d(nullptr, &module);
    d.show(form({edit("username", "User:"), edit("password", "Password:", false)}), false);
    auto* user = static_cast<mui::MuEdit*>(d.dialog()->findElement("main.0.edit"));
    auto* password = static_cast<mui::MuEdit*>(d.dialog()->findElement("main.1.edit"));
    EXPECT_STREQ(user->text(), "ann");
    // The user edit already holds "ann", so the first pass of focusFirst() skips it and stops at
    // the empty password.
    EXPECT_TRUE(password->hasFocus());
    spin();
    EXPECT_TRUE(module.results.empty());
  }
  module.userEditable = false;
  intText::InteractiveTextDlgMui d(nullptr, &module);
  d.show(form({edit("username", "User:")}), false);
  // Even the automatic OK goes through the timer, so the result is there only after the loop has
  // run.
  spin();
  ASSERT_EQ(module.results, std::vector<bool>{true});
  EXPECT_STREQ(text(module.last, "username"), "ann");
}

// A second prompt without clearPrevious keeps the first, disabled, above a
// separator; with it only the new one remains.
TEST_F(InteractiveTextDlgMui, LaterPromptsJoinOrReplace) {
  intText::InteractiveTextDlgMui d(nullptr, &module);
  d.show(form({edit("password", "Password:", false)}), false);
  ASSERT_TRUE(d.dialog()->findElement("main.0.edit")->runCommand("settext", "s3cret"));
  ASSERT_TRUE(button(d, mui::MuButtonBar::kOk)->runCommand("click", ""));
  EXPECT_TRUE(d.dialog()->isShown()) << "it stays up while the server answers";
  spin();
  ASSERT_EQ(module.results, std::vector<bool>{true});
  // The answers were gathered before the edit was emptied, so the callback has the password while
  // the edit checked below does not.
  EXPECT_STREQ(text(module.last, "password"), "s3cret");
  // This pointer stays usable through the next show(), which drops the row's wrapper but leaves
  // its controls in the body.
  auto* first = static_cast<mui::MuEdit*>(d.dialog()->findElement("main.0.edit"));
  EXPECT_STREQ(first->text(), "") << "the password left the edit";

  d.show(form({edit("otp", "Code:")}), false);
  ASSERT_NE(d.separator(), nullptr);
  // Accepting disabled it, and evaluate() visits only the rows of the new prompt, so nothing
  // enables it again.
  EXPECT_FALSE(first->isEnabled());
  auto* second = static_cast<mui::MuEdit*>(d.dialog()->findElement("main.1.edit"));
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->isEnabled());
  // The order: first prompt, separator, second prompt, buttons.
  mui::MuLayout* body = d.body();
  ASSERT_EQ(body->childCount(), 4);
  EXPECT_STREQ(body->childAt(0)->name(), "0");
  EXPECT_EQ(body->childAt(1), d.separator());
  EXPECT_STREQ(body->childAt(2)->name(), "1");

  // Clearing removes rows 0 and 1 and the separator. The counter is not reset, so the new row is
  // 2, and with the button bar it makes two children.
  d.show(form({edit("again", "Again:")}), true);
  EXPECT_EQ(d.separator(), nullptr);
  EXPECT_EQ(d.dialog()->findElement("main.0"), nullptr);
  EXPECT_EQ(d.dialog()->findElement("main.1"), nullptr);
  EXPECT_NE(d.dialog()->findElement("main.2.edit"), nullptr);
  EXPECT_EQ(body->childCount(), 2);
}

// Cancel and the close box both answer not OK.
TEST_F(InteractiveTextDlgMui, CancelAndClosingAnswerNotOk) {
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "close box" : "Cancel");
    // A fresh callback for each pass, so that results holds just the one answer of that pass.
    Module m;
    intText::InteractiveTextDlgMui d(nullptr, &m);
    d.show(form({edit("password", "Password:", false)}), false);
    if (close)
      ASSERT_TRUE(d.dialog()->close());
    else
      ASSERT_TRUE(button(d, mui::MuButtonBar::kCancel)->runCommand("click", ""));
    // The sheet hides at once, before the timer has delivered the result.
    EXPECT_FALSE(d.dialog()->isShown());
    spin();
    EXPECT_EQ(m.results, std::vector<bool>{false});
  }
}

// A list whose selection is cleared keeps its last row: the answer stays an
// index inside the list.
TEST_F(InteractiveTextDlgMui, AListKeepsARowChosen) {
  intText::InteractiveTextDlgMui d(nullptr, &module);
  d.show(form({list("pick", "Method", 4)}), false);
  auto* l = static_cast<mui::MuList*>(d.dialog()->findElement("main.list0"));
  ASSERT_NE(l, nullptr);
  ASSERT_TRUE(l->runCommand("select", "2"));
  // Asks for no selection at all. The list may refuse it through allowSelect() or get its row back
  // from evaluate(); row 2 must be left in both cases.
  ASSERT_TRUE(l->runCommand("select", "-1"));
  EXPECT_EQ(l->value(), 2);
  ASSERT_TRUE(button(d, mui::MuButtonBar::kOk)->runCommand("click", ""));
  spin();
  EXPECT_EQ(module.last.at(plat::String("pick"))->asInt(), 2);
}

// The feature installs its factory; one installed after it stays in force.
TEST_F(InteractiveTextDlgMui, TheFeatureInstallsItsFactoryFirst) {
  // Only its address matters in this test, so it makes no dialog.
  struct Later : intText::InteractiveTextDlgFactory {
    std::unique_ptr<intText::InteractiveTextDlg> createDlg(
        vwr::CSession*, intText::InteractiveTextDlgCallback*) override {
      return nullptr;
    }
  } later;
  vwr::CFeatureMgr manager;
  {
    intText::CFeatureInteractiveTextDlgMui feature(&manager);
    EXPECT_STREQ(feature.name(), "InteractiveTextDlgMui");
    auto dlg = intText::interactiveTextDlgFactory()->createDlg(nullptr, &module);
    EXPECT_NE(dynamic_cast<intText::InteractiveTextDlgMui*>(dlg.get()), nullptr);
    // Installed while the feature still lives, so the feature's destructor finds another factory
    // in the slot and must leave it there.
    intText::setInteractiveTextDlgFactory(&later);
  }
  EXPECT_EQ(intText::interactiveTextDlgFactory(), &later);
  // The slot is global and later is a local, so it is emptied before the pointer would dangle for
  // the tests that follow.
  intText::setInteractiveTextDlgFactory(nullptr);
}

}  // namespace
