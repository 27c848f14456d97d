// The command link on real GTK dialogs, in this process on an X server of
// its own: a script on the socket lists, reads, types into, picks, clicks,
// hides and shows what a user sees.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "ShownWindow.h"
#include "UiSession.h"
#include "mui/MuButton.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/MuLayout.h"
#include "mui/MuList.h"
#include "mui/MuiComms.h"
#include "mui/gtk/MuiGtk.h"

using namespace mui;

namespace {

// Plays two parts: the list asks it whether a row may be selected, and the dialog reports events
// to it. It keeps the names of activated elements in the order they arrive.
class Picks : public MuList::Callback, public MuObserver {
 public:
  // Agrees to any row, so the script's select command is not refused.
  bool allowSelect(MuList&, int32_t) override { return true; }
  void notify(MuElement* source, uint32_t kind) override {
    // Elements without a name are skipped, since a std::string cannot be built from a null
    // pointer.
    if (kind == kEventActivated && source->name()) activated.push_back(source->name());
  }
  std::vector<std::string> activated;
};

// Runs the script's lines on the link in another thread while this one
// turns the loop; the answers in order.
std::vector<std::string> runScript(const std::string& path, const std::vector<std::string>& lines) {
  // The commands block until they are answered, and the answers come from the loop on the calling
  // thread. Running them here as well would leave both sides waiting for each other.
  auto done = std::async(std::launch::async, [&] {
    std::vector<std::string> answers;
    uitest::MuiLink link;
    // If the link does not open within ten seconds the result is empty, which the caller notices
    // by the number of answers.
    if (!link.open(path, 10000)) return answers;
    for (const std::string& line : lines) answers.push_back(link.command(line, 20000));
    return answers;
  });
  // Waiting zero seconds merely polls the future, so the loop keeps turning between looks. A plain
  // get() at this point would stop the loop that has to answer the script.
  uitest::iterateUntil(
      [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000);
  return done.get();
}

TEST(MuiCommsGtk, AScriptListsReadsAndOperatesRealDialogs) {
  ASSERT_TRUE(muitest::dialogDisplay());
  muitest::dialogLoop();
  installGtkFactories();
  Picks picks;
  std::unique_ptr<MuDialog> d =
      MuDialog::create("login", "Sign in", {360, 260}, 0, nullptr, nullptr);
  // Set on the dialog, yet it also hears the button inside: the click on ok is recorded under the
  // button's own name.
  d->setObserver(&picks, true);
  MuLayout* body = MuLayout::create(d.get(), "body", MuLayout::kVertical);
  MuEdit* user = MuEdit::create(body, "user", "User", 0, 0);
  MuEdit::create(body, "pass", "Password", MuEdit::kPassword, 0);
  MuList* hosts = MuList::create(body, "hosts", 0, &picks);
  hosts->addColumn(0, MuList::kText, "Host", -1);
  hosts->insertRow(0, {"alpha"});
  hosts->insertRow(1, {"beta"});
  MuButton::create(body, "ok", "OK", MuButton::kNormal, 0, 1);
  d->layout();
  ASSERT_TRUE(muitest::showActive(d.get()));

  char tmpl[] = "/tmp/muicomms-gtk-XXXXXX";
  // mkdtemp writes the real name over the X characters, so it needs a writable array, and the path
  // has to be built afterwards.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/test.MuiComms";
  {
    // Lives in a block of its own so that it is destroyed before the rmdir below, which removes
    // nothing but an empty directory.
    MuiComms link(path.c_str());
    link.setEnabled(true);
    ASSERT_TRUE(link.enabled());
    // The number under which the link lists this dialog. It stays -1 if the dialog is not
    // registered, and the first answer then fails to match.
    int number = -1;
    for (const auto& [n, dialog] : Mui::inst().dialogs())
      if (dialog == d.get()) number = n;
    // The lines depend on their order: text is set before its state is read, and the dialog is
    // hidden by name, hidden again to get a refusal, then shown by number. All thirteen have run
    // before the first check, so the elements are seen in their final state.
    const std::vector<std::string> answers =
        runScript(path, {"dialogs", "lists login", "settext login.body.user ann",
                         "state login.body.user", "settext login.body.pass s3cret",
                         "state login.body.pass", "select login.body.hosts 1",
                         "listitems login.body.hosts", "click login.body.ok", "show login 0",
                         "show login 0", "show " + std::to_string(number) + " 1", "frobnicate"});
    // An assertion, because the checks below index the answers up to 12.
    ASSERT_EQ(answers.size(), 13u);
    EXPECT_EQ(answers[0], std::to_string(number) + " login");
    EXPECT_EQ(
        answers[1],
        "body (layout)\nbody.user (edit)\nbody.pass (edit)\nbody.hosts (list)\nbody.ok (button)");
    EXPECT_EQ(answers[2], "1");
    EXPECT_STREQ(user->text(), "ann");
    EXPECT_NE(answers[3].find("value ann"), std::string::npos) << answers[3];
    EXPECT_EQ(answers[4], "1");
    // The password was accepted, but reading the state must not give it away.
    EXPECT_EQ(answers[5].find("s3cret"), std::string::npos) << answers[5];
    EXPECT_EQ(answers[6], "1");
    EXPECT_EQ(hosts->value(), 1);
    EXPECT_EQ(answers[7], "0:\"alpha\"\n1:\"beta\"");
    EXPECT_EQ(answers[8], "1");
    EXPECT_EQ(picks.activated, std::vector<std::string>{"ok"});
    EXPECT_EQ(answers[9], "1");
    EXPECT_EQ(answers[10], "0") << "already hidden";
    EXPECT_EQ(answers[11], "1");
    // The answer 1 can arrive before the X server has the window on screen, hence the wait.
    EXPECT_TRUE(uitest::iterateUntil([&] { return muitest::viewable(d.get()); }, 10000));
    // A command the link does not know is answered with 0, and the link still replies.
    EXPECT_EQ(answers[12], "0");
  }
  ::rmdir(tmpl);
}

}  // namespace
