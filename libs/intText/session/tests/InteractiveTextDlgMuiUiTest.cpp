// The native interactive-text dialog on GTK, in this process on an X server
// of its own with openbox: a user name and a password typed with xdotool,
// then a second prompt below the first; pictures in both themes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "ShownWindow.h"
#include "UiSession.h"
#include "intText/UiElement.h"
#include "intText/UiForm.h"
#include "intText/session/InteractiveTextDlgMui.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/gtk/MuiGtk.h"
#include "qvexpr/ExpressionType.h"

using muitest::displayName;
using muitest::settle;
using muitest::showActive;
using muitest::xidOf;

namespace {

using intText::UiElementPtr;

// The lambda fills a function-local static, so the display, loop and GTK factories are set up at
// most once per process and later calls return the stored result. A failed start is remembered
// too, and the caller must then not build a dialog.
bool display() {
  static bool ok = [] {
    if (!muitest::dialogDisplay()) return false;
    muitest::dialogLoop();
    mui::installGtkFactories();
    return true;
  }();
  return ok;
}

// Stands in for the module behind the dialog and turns each result into one line, so that the test
// can compare strings. OK and the elements stay enabled and shown whatever is typed, which keeps
// expressions out of this test.
struct Module : intText::InteractiveTextDlgCallback {
  void dlgResult(intText::InteractiveTextDlg*, bool ok, const qvexpr::VariableMap& r) override {
    std::string line = ok ? "ok" : "no";
    // Text answers are added in the map's order, not the form's: the user name is asked first, yet
    // the line reads "ok password=s3cret username=ann". The type code check is what makes the cast
    // below valid.
    for (const auto& [id, value] : r)
      if (value->typeCode() == qvexpr::kTypeStr)
        line += std::string(" ") + id.c_str() + "=" +
                static_cast<const qvexpr::ExpressionStr&>(*value).text();
    results.push_back(line);
  }
  plat::String userName(bool* editable) override {
    if (editable) *editable = true;
    return plat::String("");
  }
  bool isOkEnabled(const qvexpr::VariableMap&) override { return true; }
  bool isElementEnabled(const intText::UiElement&, const qvexpr::VariableMap&) override {
    return true;
  }
  bool isElementShown(const intText::UiElement&, const qvexpr::VariableMap&) override {
    return true;
  }
  std::vector<std::string> results;
};

// keys is a whole xdotool subcommand with its arguments, such as "key --clearmodifiers Tab". The
// dialog lives in this process, so its main loop has to keep turning while the child runs; a
// nonzero result gives false.
bool type(const std::string& keys) {
  return uitest::runIterating("DISPLAY=" + displayName() + " xdotool " + keys, 30000) == 0;
}

TEST(InteractiveTextDlgMuiUi, AnsweredByTypingThenASecondPromptBelow) {
  ASSERT_TRUE(display()) << "no X server for the test";
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
    Module module;
    intText::InteractiveTextDlgMui d(nullptr, &module);
    d.show(intText::UiForm({UiElementPtr(new intText::UiMessage("m", nullptr, nullptr,
                                                                "The server asks who you are.")),
                            UiElementPtr(new intText::UiEdit("username", nullptr, nullptr,
                                                             "User name:", true, nullptr, "")),
                            UiElementPtr(new intText::UiEdit("password", nullptr, nullptr,
                                                             "Password:", false, nullptr, ""))}),
           false);
    ASSERT_TRUE(showActive(d.dialog()));
    // The number in a path counts the form's elements from zero: the message takes 0, so the two
    // edits are 1 and 2.
    auto* user = static_cast<mui::MuEdit*>(d.dialog()->findElement("main.1.edit"));
    auto* password = static_cast<mui::MuEdit*>(d.dialog()->findElement("main.2.edit"));
    ASSERT_TRUE(user && password);
    // Typed keys go to whatever has the focus, so typing before this point could lose the first
    // letters.
    ASSERT_TRUE(uitest::iterateUntil([&] { return user->hasFocus(); }, 10000))
        << "the user name never had the focus";
    ASSERT_TRUE(type("type --delay 40 ann"));
    ASSERT_TRUE(type("key --clearmodifiers Tab"));
    ASSERT_TRUE(type("type --delay 40 s3cret"));
    // When xdotool returns, the keys have been sent but GTK may not have handled them, hence the
    // wait on the text itself. The failure message gives the password's length, not its content.
    ASSERT_TRUE(
        uitest::iterateUntil([&] { return std::string(password->text()) == "s3cret"; }, 10000))
        << "the typing never reached the password: user \"" << user->text() << "\", password "
        << std::string(password->text()).size() << " characters, focus on "
        << (d.dialog()->focusedElement() ? d.dialog()->focusedElement()->path().c_str() : "none");
    settle(300);
    EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(d.dialog())), 0);
    EXPECT_TRUE(uitest::saveWindowPng(
        displayName(), xidOf(d.dialog()),
        std::string(QTM_SCREENSHOT_DIR) + "/inttext-native-" + (dark ? "dark" : "light") + ".png"));
    ASSERT_TRUE(type("key --clearmodifiers Return"));
    ASSERT_TRUE(uitest::iterateUntil([&] { return !module.results.empty(); }, 10000))
        << "Return gave no answer";
    EXPECT_EQ(module.results, std::vector<std::string>{"ok password=s3cret username=ann"});
    // The next prompt joins the first below a separator.
    d.show(
        intText::UiForm({UiElementPtr(new intText::UiEdit(
            "otp", nullptr, nullptr, "A code was sent to your phone.\nCode:", true, nullptr, ""))}),
        false);
    settle(500);
    EXPECT_TRUE(uitest::saveWindowPng(displayName(), xidOf(d.dialog()),
                                      std::string(QTM_SCREENSHOT_DIR) + "/inttext-native-second-" +
                                          (dark ? "dark" : "light") + ".png"));
    // Index 3 follows the first form's 0 to 2, so finding it shows that the second show() added to
    // the dialog instead of replacing its elements.
    auto* code = static_cast<mui::MuEdit*>(d.dialog()->findElement("main.3.edit"));
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(uitest::iterateUntil([&] { return code->hasFocus(); }, 10000));
  }
  // The settings object is shared by the whole process, so the dark round's value is put back for
  // whatever runs later.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

}  // namespace
