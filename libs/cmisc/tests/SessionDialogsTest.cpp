// The native session dialogs without a display: the About text sent to the
// interface, the session information with its save, the elevation prompt
// and the end-user agreement, with fixture resources.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HeadlessWindows.h"
#include "ScratchDir.h"
#include "SessionInfoKeys.h"
#include "TestLocales.h"
#include "TestMsgBoxes.h"
#include "cmisc/CModuleAboutDlg.h"
#include "cmisc/CModuleInfoDlgEnt.h"
#include "cmisc/CmiscStrings.h"
#include "cmisc/ElevationMui.h"
#include "cmisc/EulaDlg.h"
#include "cmisc/FabModuleAboutDlg.h"
#include "cmisc/InfoDlgMui.h"
#include "io/IoRunLoopManager.h"
#include "loc/Localize.h"
#include "mui/MuAboutDialog.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuCheck.h"
#include "mui/MuChoice.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/MuFileDialog.h"
#include "mui/MuLayout.h"
#include "mui/MuMessageBox.h"
#include "mui/MuStatic.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "os/AppInfo.h"
#include "plat/Exception.h"
#include "plat/Resources.h"
#include "plat/StrUtil.h"
#include "plat/Timer.h"
#include "qvutil/ProductInfo.h"
#include "vwr/CSession.h"

namespace {

using Lines = std::vector<std::string>;

using plattest::readFile;

// Any failure of stat counts as absent, so a path under a folder that does not exist gives false
// too.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Runs the function from the loop, inside whatever modal run is going then.
struct Later : plat::Timer::Callback {
  // The timer starts in the constructor body, when both f and timer are already built. A zero
  // delay does not run f here: the call comes from a turn of the loop, so the test can go on to a
  // blocking run first.
  explicit Later(std::function<void()> f) : f(std::move(f)) { timer.start(0); }
  bool timerExpired(plat::Timer*) override {
    f();
    return false;
  }
  // Declared before the timer, so the function is built first and outlives the timer on
  // destruction.
  std::function<void()> f;
  plat::Timer timer{this};
};

// Shared ground for the tests: headless widgets, known product strings, a scratch folder and a run
// loop. The product strings are process-wide, so SetUp writes them afresh for each test.
class SessionDialogs : public ::testing::Test {
 protected:
  // The headless factories go in before a test makes its first dialog; the downcasts to the
  // headless classes further down depend on that.
  void SetUp() override {
    mui::installHeadlessFactories();
    loc::Localize::instance().reload();
    os::setAppName("qtmconnect");
    os::setAppDisplayName("Tessaly Rezuroz");
    qvutil::ProductInfo& info = qvutil::productInfo();
    // The angle brackets and the ampersand are there on purpose: shown as markup they must come
    // out escaped, while in a saved text file they must stay as they are.
    plat::setStr(info.versionLine, "Tessaly Rezuroz 7.1 <beta> & more x64 (Jan 1 2027)");
    plat::setStr(info.osLine, "OS: Linux 6.1, x86_64");
    // This string is markup already, so the About text has to carry it through unescaped, unlike
    // the version line.
    plat::setStr(info.infoMarkup,
                 "<div>Copyright</div><div><a href=\"https://example.org\">x</a></div>");
    plat::setStr(info.versionString, "7.1.2");
    // The process id keeps test processes running side by side out of each other's folder. Tests
    // of one process share the name, which works because TearDown removes the folder after each of
    // them.
    dir = testing::TempDir() + "sessiondialogs-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
  }
  void TearDown() override {
    // Deferred deletions run before the next test's objects come.
    spin();
    plat::setStr(qvutil::productInfo().versionLine, nullptr);
    plat::setStr(qvutil::productInfo().osLine, nullptr);
    plat::setStr(qvutil::productInfo().infoMarkup, nullptr);
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  // A few turns of the loop.
  void spin() {
    // A fixed number of turns, so a timer that keeps firing cannot hang the test.
    for (int i = 0; i < 5; ++i) loop.iterate(false);
  }
  // As a fixture member the loop exists before SetUp and is still there in TearDown, after the
  // test's own local objects have gone.
  io::IoRunLoopManager loop;
  std::string dir;
};

// The interface's About dialog gets the version line in a left-aligned
// block, the product's information after it, then the title.
TEST_F(SessionDialogs, AboutTextGoesToTheInterfaceAsMarkupThenTitle) {
  ztw::test::HeadlessWindows w;
  cmisc::sendAboutToInterface();
  const auto sent = w.received(0, cmisc::FabModuleAboutDlg::kChannel);
  // An assertion that ends the test, since the next lines index both messages.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "setHtml");
  // The version line's "<beta> & more" arrives as "&lt;beta&gt; &amp; more" inside the added div,
  // and the product markup follows unchanged.
  EXPECT_STREQ(sent[0].second.getString().c_str(),
               "<div style=\"text-align:left\">Tessaly Rezuroz 7.1 &lt;beta&gt; &amp; more x64 "
               "(Jan 1 2027)</div><div>Copyright</div><div><a href=\"https://example.org\">x</a>"
               "</div>");
  EXPECT_EQ(sent[1].first, "setTitle");
  // The title joins the display name and the short version string "7.1.2", not the longer version
  // line.
  EXPECT_STREQ(sent[1].second.getString().c_str(), "About Tessaly Rezuroz 7.1.2");
  EXPECT_STREQ(mui::aboutMarkup().c_str(), sent[0].second.getString().c_str())
      << "the native About dialog shows the same";
}

// A session's About module shows one dialog; a second show replaces it.
TEST_F(SessionDialogs, SessionAboutShowsOneDialogAndASecondReplacesIt) {
  vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>());
  cmisc::CModuleAboutDlg about(&session);
  EXPECT_EQ(about.dialog(), nullptr);
  about.show();
  mui::MuAboutDialog* first = about.dialog();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->dialog()->isShown());
  about.show();
  ASSERT_NE(about.dialog(), nullptr);
  // Only the pointer value of the first dialog is used from here on; the object itself must not be
  // touched after the second show.
  EXPECT_NE(about.dialog(), first);
  EXPECT_TRUE(about.dialog()->dialog()->isShown());
  // Counts dialogs in the interface-wide list by name. The isShown test matters because a replaced
  // dialog may still be listed until the loop has turned.
  int shown = 0;
  for (const auto& [n, d] : mui::Mui::inst().dialogs())
    if (std::string(d->name()) == "aboutdlg" && d->isShown()) ++shown;
  EXPECT_EQ(shown, 1);
  spin();
}

using cmisctest::kInfoKeys;

// One value per row, by index, in the order of the info keys: 0 is the desktop name, 5 the audio
// format, 9 the protocol version, 12 the extensions. An empty string is a value that happens to be
// blank; nullopt means the row has none.
std::vector<std::optional<std::string>> infoValues() {
  std::vector<std::optional<std::string>> v(13, std::string());
  v[0] = "desk <b>bold</b> & co";
  v[1] = "office.example";
  v[2] = "1280 x 720";
  v[5] = std::nullopt;  // no audio
  v[9] = "5.0";
  return v;
}

// The cast is unchecked and holds only because SetUp installed the headless factories.
mui::MuFileDialogHeadless* files(cmisc::InfoDlgMui& info) {
  return static_cast<mui::MuFileDialogHeadless*>(info.fileDialog());
}

// Gives an empty string when there is no notice, so callers can compare or print without a null
// check. A test that needs a notice to exist checks the pointer separately.
std::string noticeText(cmisc::InfoDlgMui& info) {
  return info.notice() ? std::string(info.notice()->message()->label()) : std::string();
}

// The rows show outside values as text, hide a row without value, line the
// values up after the widest label; OK hides the dialog.
TEST_F(SessionDialogs, InformationRowsShowValuesAsTextAndHideMissingOnes) {
  cmisc::InfoDlgMui info(nullptr, kInfoKeys);
  mui::MuDialog* d = info.dialog();
  EXPECT_STREQ(d->name(), "infodlg");
  EXPECT_STREQ(static_cast<mui::MuDialogHeadless*>(d)->title().c_str(), "Session information");
  info.showValues(infoValues());
  EXPECT_TRUE(d->isShown());
  auto* value0 = static_cast<mui::MuText*>(d->findElement("vlay.0.value"));
  ASSERT_NE(value0, nullptr);
  // The label is markup, so the desktop name's own tags must be escaped to be seen as text instead
  // of turning bold.
  EXPECT_STREQ(value0->label(), "desk &lt;b&gt;bold&lt;/b&gt; &amp; co");
  EXPECT_FALSE(d->findElement("vlay.5")->isShown());
  EXPECT_TRUE(d->findElement("vlay.4")->isShown()) << "an empty value is still a value";
  auto* row = static_cast<mui::MuLayout*>(d->findElement("vlay.0"));
  // Only the low four bits of the mode are compared; flags in the higher bits do not matter here.
  EXPECT_EQ(row->childMode(0) & 0xf, mui::MuLayout::kFixed);
  int32_t widest = 0;
  // The widest label is taken over all rows, including the hidden row 5, so the column need not
  // move when that row appears later.
  for (size_t i = 0; i < kInfoKeys.size(); ++i)
    widest = std::max(
        widest, d->findElement(("vlay." + std::to_string(i) + ".label").c_str())->labelWidth());
  const int32_t column = widest + mui::Mui::metricPixels(mui::kMetricLabelGap);
  EXPECT_EQ(row->childSize(0), column);
  // The dialog is as wide as 600 units turned into pixels plus the label column, so longer labels
  // widen the dialog rather than squeeze the values.
  EXPECT_EQ(d->size().width, mui::unitsToPixels(600) + column);
  // Giving a value to a row that was hidden for lack of one must bring it back.
  info.setRowValue(5, std::string("Opus 48 kHz"));
  EXPECT_TRUE(d->findElement("vlay.5")->isShown());

  ASSERT_TRUE(info.buttonBar()->button(mui::MuButtonBar::kOk, nullptr)->runCommand("click", ""));
  EXPECT_FALSE(d->isShown());
}

// "Save As..." asks for a file; the chosen one gets the product and system
// lines and every row (a hidden one with an empty value); Cancel writes
// nothing and says nothing; a place that cannot be written says why.
TEST_F(SessionDialogs, SaveAsWritesEveryRowOrNothing) {
  struct Case {
    const char* what;
    const char* file;  // null: the user cancels
    bool saved;
  } cases[] = {
      {"a new file", "info.txt", true},
      {"over an old file", "old.txt", true},
      {"cancelled", nullptr, false},
      {"a folder that is not there", "missing/info.txt", false},
  };
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before any case saves over it.
  std::ofstream(dir + "/old.txt") << "old contents\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new dialog for each case, so a notice left by the previous save cannot satisfy the checks.
    cmisc::InfoDlgMui info(nullptr, kInfoKeys);
    info.showValues(infoValues());
    mui::MuButton* save = info.buttonBar()->button(mui::MuButtonBar::Custom, "save");
    ASSERT_NE(save, nullptr);
    EXPECT_STREQ(save->label(), "Save As...");
    ASSERT_TRUE(save->runCommand("click", ""));
    ASSERT_TRUE(files(info)->showing());
    EXPECT_EQ(files(info)->lastRun().title, "Save As...");
    EXPECT_EQ(files(info)->lastRun().initialPath, "tolmarviewersessioninfo.txt");
    EXPECT_EQ(files(info)->lastRun().types, "txt");
    EXPECT_TRUE(files(info)->lastRun().savePanel);
    const std::string path = c.file ? dir + "/" + c.file : std::string();
    // A null answer stands for the user cancelling the file dialog.
    ASSERT_TRUE(files(info)->answer(c.file ? path.c_str() : nullptr));
    if (!c.file) {
      EXPECT_EQ(info.notice(), nullptr);
      // The checks after the branches need a notice, and a cancelled save has none.
      continue;
    }
    if (c.saved) {
      // The whole file is compared, so leftovers of old.txt would show. Two header lines and a
      // blank one come first, then each row as "label: value" with a blank line after it. Values
      // are raw text here, not escaped, and the audio row without a value reads the same as a
      // blank one.
      EXPECT_EQ(readFile(path),
                "Tessaly Rezuroz 7.1 <beta> & more x64 (Jan 1 2027)\n"
                "OS: Linux 6.1, x86_64\n\n"
                "Desktop name: desk <b>bold</b> & co\n\n"
                "Tolmar Server: office.example\n\n"
                "Size: 1280 x 720\n\n"
                "Pixel format: \n\n"
                "Tolmar Server default: \n\n"
                "Audio format: \n\n"
                "Requested encoding: \n\n"
                "Last-used encoding: \n\n"
                "Line-speed estimate: \n\n"
                "Protocol version: 5.0\n\n"
                "Security method: \n\n"
                "Connection type: \n\n"
                "Extensions: \n\n");
      EXPECT_EQ(noticeText(info), "Session information file saved successfully.");
      // No temporary file may stay beside the saved one.
      EXPECT_FALSE(exists(path + ".tmp"));
    } else {
      EXPECT_FALSE(exists(path));
      // The message has to name the place that failed, so the user can tell which folder was
      // wrong.
      EXPECT_NE(noticeText(info).find("/missing"), std::string::npos) << noticeText(info);
    }
    ASSERT_NE(info.notice(), nullptr);
    EXPECT_TRUE(info.notice()->dialog()->isShown());
  }
  // The module makes its dialog afresh at every show, with the session's rows.
  vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>());
  cmisc::CModuleInfoDlgEnt module(&session);
  module.show();
  cmisc::InfoDlgMui* first = module.dialog();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->dialog()->isShown());
  // Row 12 is the last of the thirteen, so finding it shows that the module built the full set.
  EXPECT_NE(first->dialog()->findElement("vlay.12"), nullptr);
  module.show();
  EXPECT_NE(module.dialog(), first);
  spin();
}

// A save that runs out of room keeps the old file and says so: a tmpfs of
// 64 KiB in a mount namespace of this thread's own.
TEST_F(SessionDialogs, SaveOnAFullDiskKeepsTheOldFileAndShowsTheError) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  // The new mount namespace belongs to the calling thread, so the mount below stays out of sight
  // of other processes.
  ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "unshare: " << errno;
  // A new namespace starts with the propagation settings of the old one. Where the root is shared,
  // the tmpfs would also appear outside unless the whole tree is made private first.
  ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  const std::string small = dir + "/small";
  ::mkdir(small.c_str(), 0700);
  ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k"), 0);
  const std::string path = small + "/info.txt";
  std::ofstream(path) << "old contents\n";
  {
    cmisc::InfoDlgMui info(nullptr, kInfoKeys);
    auto values = infoValues();
    // 256 KiB against a disk of 64 KiB: the write must run out of room part of the way through,
    // whatever the other rows take.
    values[12] = std::string(256 * 1024, 'x');  // more than the disk holds
    info.showValues(values);
    ASSERT_TRUE(
        info.buttonBar()->button(mui::MuButtonBar::Custom, "save")->runCommand("click", ""));
    ASSERT_TRUE(files(info)->answer(path.c_str()));
    // The old text must survive whole, which a save that truncated the target before writing could
    // not manage.
    EXPECT_EQ(readFile(path), "old contents\n");
    ASSERT_NE(info.notice(), nullptr);
    // Tells the error from the success notice, whose text contains "saved"; the next check rules
    // out a blank notice.
    EXPECT_EQ(noticeText(info).find("saved"), std::string::npos) << noticeText(info);
    EXPECT_FALSE(noticeText(info).empty());
    EXPECT_EQ(info.notice()->dialog()->findElement("main.frame.split.icon") != nullptr, true)
        << "an error's icon";
    EXPECT_FALSE(exists(path + ".tmp"));
  }
  // Detaches the tmpfs even if something still uses it. While it is mounted the folder is a mount
  // point and the removal in TearDown could not delete it.
  umount2(small.c_str(), MNT_DETACH);
}

struct Done : cmisc::ElevationRequest::Callback {
  // Each answer adds one entry and a null failure is recorded as "elevated". Comparing the whole
  // list with one expected line therefore also proves that the callback came exactly once.
  void requestDone(const char* failure) override {
    results.push_back(failure ? failure : "elevated");
  }
  Lines results;
};

bool okEnabled(cmisc::ElevateDlgMui& d) {
  return d.buttonBar()->button(mui::MuButtonBar::kOk, nullptr)->isEnabled();
}

// OK needs the end user's prompt or a typed user name; the edits follow the
// choice.
TEST_F(SessionDialogs, ElevationOkFollowsTheChoiceAndTheUserName) {
  cmisctest::TestMsgBoxes boxes;
  vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>());
  cmisc::ElevationMui elevation(&session);
  Done done;
  // Making the request is what opens the prompt. The callback object is declared before it and so
  // outlives it.
  cmisc::ElevationRequest request(&elevation, &done, false);
  cmisc::ElevateDlgMui* d = elevation.dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->dialog()->isShown());
  EXPECT_STREQ(static_cast<mui::MuDialogHeadless*>(d->dialog())->title().c_str(),
               "Elevate session permissions");
  EXPECT_STREQ(d->buttonBar()->button(mui::MuButtonBar::kOk, nullptr)->label(), "Elevate");
  // The steps run in order on one dialog and build on each other: the user name counts only
  // because the step before chose typed credentials.
  struct Step {
    const char* what;
    std::function<bool()> act;
    bool ok, editsEnabled;
  } steps[] = {
      {"at first", [] { return true; }, true, false},
      {"these credentials", [&] { return d->useThese()->runCommand("click", "1"); }, false, true},
      {"a user name", [&] { return d->user()->runCommand("settext", "admin"); }, true, true},
      {"a password alone counts for nothing",
       [&] {
         // Empties the user name first, then fills in the password, so OK must go off although one
         // edit has text. The last step leaves both edits so and OK still comes on, because the
         // end user's prompt needs neither.
         return d->user()->runCommand("settext", "") && d->password()->runCommand("settext", "pw");
       },
       false, true},
      {"the end user", [&] { return d->promptUser()->runCommand("click", "1"); }, true, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_TRUE(s.act());
    EXPECT_EQ(okEnabled(*d), s.ok);
    EXPECT_EQ(d->user()->isEnabled(), s.editsEnabled);
    EXPECT_EQ(d->password()->isEnabled(), s.editsEnabled);
  }
  // Changing the choice or the edits must not answer the request; only closing the prompt does.
  EXPECT_TRUE(done.results.empty());
}

// Every way a prompt ends: the reboot variant's texts, Cancel and the close
// box answering "Cancelled", typed credentials leaving the edits, and a
// second prompt ending the first "Aborted".
TEST_F(SessionDialogs, ElevationPromptsEndAsAnswered) {
  cmisctest::TestMsgBoxes boxes;
  vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>());
  cmisc::ElevationMui elevation(&session);
  {
    // Each block has its own callback and request, so the results of one ending cannot mix with
    // the next. The request is destroyed before the callback it reports to.
    Done done;
    cmisc::ElevationRequest reboot(&elevation, &done, true);
    cmisc::ElevateDlgMui* d = elevation.dialog();
    EXPECT_STREQ(static_cast<mui::MuDialogHeadless*>(d->dialog())->title().c_str(),
                 "Elevate session permissions for reboot");
    EXPECT_NE(std::string(d->blurb()->label()).find("resume seamlessly"), std::string::npos);
    mui::MuButton* ok = d->buttonBar()->button(mui::MuButtonBar::kOk, nullptr);
    EXPECT_STREQ(ok->label(), "Elevate && reboot") << "one ampersand shows";
    ASSERT_TRUE(
        d->buttonBar()->button(mui::MuButtonBar::kCancel, nullptr)->runCommand("click", ""));
    // Checked with no turn of the loop in between: the answer comes within the click itself.
    EXPECT_EQ(done.results, Lines{"Cancelled"});
    EXPECT_FALSE(d->dialog()->isShown());
  }
  // Lets the deferred deletion of the finished dialog happen before the next prompt is made.
  spin();
  {
    Done done;
    cmisc::ElevationRequest request(&elevation, &done, false);
    ASSERT_TRUE(elevation.dialog()->dialog()->close());
    EXPECT_EQ(done.results, Lines{"Cancelled"}) << "the close box";
  }
  spin();
  {
    Done done;
    cmisc::ElevationRequest request(&elevation, &done, false);
    cmisc::ElevateDlgMui* d = elevation.dialog();
    ASSERT_TRUE(d->useThese()->runCommand("click", "1"));
    ASSERT_TRUE(d->user()->runCommand("settext", "admin"));
    ASSERT_TRUE(d->password()->runCommand("settext", "Sesame-9Q"));
    ASSERT_TRUE(d->buttonBar()->button(mui::MuButtonBar::kOk, nullptr)->runCommand("click", ""));
    // No server offers elevation here: the credentials went to be sent.
    EXPECT_EQ(done.results, Lines{"Elevate disabled"});
    // The typed name and password must not linger in the widgets once they have been handed on.
    EXPECT_STREQ(d->user()->text(), "");
    EXPECT_STREQ(d->password()->text(), "");
    EXPECT_FALSE(d->dialog()->isShown());
  }
  spin();
  {
    Done first, second;
    cmisc::ElevationRequest one(&elevation, &first, false);
    cmisc::ElevateDlgMui* d1 = elevation.dialog();
    // Made while the first request is still alive, on the same ElevationMui, which keeps one
    // prompt at a time; the first callback hears "Aborted" during this constructor.
    cmisc::ElevationRequest two(&elevation, &second, true);
    EXPECT_EQ(first.results, Lines{"Aborted"});
    EXPECT_TRUE(second.results.empty());
    ASSERT_NE(elevation.dialog(), nullptr);
    EXPECT_NE(elevation.dialog(), d1);
    EXPECT_TRUE(elevation.dialog()->dialog()->isShown());
    spin();
    // Unlike the About count this one takes hidden dialogs too, so it passes only if the first
    // dialog has really been deleted, not merely hidden.
    int shown = 0;
    for (const auto& [n, dialog] : mui::Mui::inst().dialogs())
      if (std::string(dialog->name()) == "elevateDlg") ++shown;
    EXPECT_EQ(shown, 1) << "the first dialog went on the next turn";
  }
  // Both requests were destroyed at the end of the block. The pointer must be null at once,
  // without a turn of the loop.
  EXPECT_EQ(elevation.dialog(), nullptr) << "a withdrawn request takes its dialog";
}

// Fixture resources of the agreement; a null text leaves the name out.
struct EulaResources {
  EulaResources(const char* langs, const char* descs, std::vector<std::string> texts) {
    set("langs.txt", langs);
    set("langDescs.txt", descs);
    // All four licence names are blanked first, so a text set by anything earlier cannot stand in
    // for one the case leaves out.
    for (const char* code : {"en", "de", "pt", "fr"})
      set(("LICENSE_" + std::string(code) + ".txt").c_str(), nullptr);
    for (const std::string& code : texts)
      set(("LICENSE_" + code + ".txt").c_str(), ("Agreement " + code).c_str());
  }
  // The registered data points into the kept strings, which are freed right after this body, so
  // every name has to be reset to null here.
  ~EulaResources() {
    for (const char* name : {"langs.txt", "langDescs.txt", "LICENSE_en.txt", "LICENSE_de.txt",
                             "LICENSE_pt.txt", "LICENSE_fr.txt"})
      plat::Resources::add(name, 0, nullptr);
  }
  void set(const char* name, const char* text) {
    // Each string sits in its own allocation because its address is handed out. Short strings hold
    // their characters inside the object, so a plain vector of strings would leave stale pointers
    // when it grows.
    kept.push_back(std::make_unique<std::string>(text ? text : ""));
    // A null text registers size 0 with null data; the empty string kept for it is not pointed to.
    plat::Resources::add(name, uint32_t(kept.back()->size()), text ? kept.back()->data() : nullptr);
  }
  std::vector<std::unique_ptr<std::string>> kept;
};

// The user's language, else English; one language hides the choice; an
// item beyond the codes shows the last; a language without its text shows
// English; without English the dialog cannot be made.
TEST_F(SessionDialogs, AgreementShowsTheUsersLanguageOrEnglish) {
  // The shown text and the selected item are checked apart because they can differ. With German
  // listed but lacking its text, item 1 stays selected over the English agreement; with only "de
  // pt" listed and a French user, English shows and the selection is -1. "pt-BR" drops its region
  // and matches "pt", item 2.
  struct Case {
    const char* what;
    const char* locale;
    const char* langs;
    const char* descs;
    std::vector<std::string> texts;
    // In the case that uses it there are two codes, "en de", but more descriptions. Picking item 2
    // goes past the last code, so the German text shows while the selection stays at 2.
    int pick;           // an item the user then picks, -1 none
    const char* shown;  // null: "Failed to find EULA"
    int32_t selected;
    bool choiceShown;
  } cases[] = {
      {"German",
       "de_DE",
       "en de pt",
       "English\nDeutsch\nPortuguês\n",
       {"en", "de", "pt"},
       -1,
       "Agreement de",
       1,
       true},
      {"Portuguese with a region after a hyphen",
       "pt-BR",
       "en de pt",
       "English\nDeutsch\nPortuguês",
       {"en", "de", "pt"},
       -1,
       "Agreement pt",
       2,
       true},
      {"an unlisted language",
       "fr_FR",
       "en de pt",
       "English\nDeutsch\nPortuguês",
       {"en", "de", "pt"},
       -1,
       "Agreement en",
       0,
       true},
      {"one language only", "de_DE", "en", "English", {"en"}, -1, "Agreement en", 0, false},
      {"an item beyond the codes",
       "en_US",
       "en de",
       "English\nDeutsch\n\nExtra",
       {"en", "de"},
       2,
       "Agreement de",
       2,
       true},
      {"a listed language without its text",
       "de_DE",
       "en de",
       "English\nDeutsch",
       {"en"},
       -1,
       "Agreement en",
       1,
       true},
      {"neither the language nor English listed",
       "fr_FR",
       "de pt",
       "Deutsch\nPortuguês",
       {"en", "de", "pt"},
       -1,
       "Agreement en",
       -1,
       true},
      {"no English text",
       "fr_FR",
       "de pt",
       "Deutsch\nPortuguês",
       {"de", "pt"},
       -1,
       nullptr,
       -1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The locale and the resources must be in place before the dialog is made, since the
    // constructor chooses the language and can throw; both also outlive the dialog.
    loctest::LocaleParamScope locale(c.locale);
    EulaResources res(c.langs, c.descs, c.texts);
    if (!c.shown) {
      try {
        cmisc::EulaDlg eula;
        ADD_FAILURE() << "made without an agreement";
      } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.msg(), "Failed to find EULA");
      }
      continue;
    }
    cmisc::EulaDlg eula;
    if (c.pick >= 0)
      ASSERT_TRUE(eula.languages()->runCommand("select", std::to_string(c.pick).c_str()));
    EXPECT_STREQ(eula.text()->label(), c.shown);
    EXPECT_EQ(eula.languages()->value(), c.selected);
    EXPECT_EQ(eula.languages()->isShown(), c.choiceShown);
  }
}

// OK is enabled only while the box is ticked and answers true only then;
// Cancel answers false.
TEST_F(SessionDialogs, AgreementRunAnswersWhetherAccepted) {
  loctest::LocaleParamScope locale("en_US");
  EulaResources res("en de", "English\nDeutsch", {"en", "de"});
  struct Case {
    const char* what;
    // Played in order. Each list ends with "ok" or "cancel" so that the dialog's run comes to an
    // end.
    std::vector<std::string> clicks;  // "accept:1", "accept:0", "ok", "cancel"
    bool accepted;
  } cases[] = {
      {"ticked then OK", {"accept:1", "ok"}, true},
      {"ticked, unticked, Cancel", {"accept:1", "accept:0", "cancel"}, false},
      {"ticked then Cancel", {"accept:1", "cancel"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cmisc::EulaDlg eula;
    mui::MuButton* ok = eula.buttonBar()->button(mui::MuButtonBar::kOk, nullptr);
    mui::MuButton* cancel = eula.buttonBar()->button(mui::MuButtonBar::kCancel, nullptr);
    std::vector<bool> okStates;
    // Set up before run, which blocks until the dialog is answered; the clicks then happen from
    // inside that run.
    Later act([&] {
      // The first entry is the state before any click, and each tick or untick adds one. The case
      // "ticked, unticked, Cancel" thus gives false, true, false; the others give false, true.
      okStates.push_back(ok->isEnabled());
      for (const std::string& click : c.clicks) {
        if (click == "ok")
          EXPECT_TRUE(ok->runCommand("click", ""));
        else if (click == "cancel")
          EXPECT_TRUE(cancel->runCommand("click", ""));
        else {
          // "accept:" is seven characters, so the rest is the "1" or "0" that the check box takes.
          EXPECT_TRUE(eula.accept()->runCommand("click", click.substr(7).c_str()));
          okStates.push_back(ok->isEnabled());
        }
      }
    });
    EXPECT_EQ(eula.run(), c.accepted);
    EXPECT_FALSE(eula.dialog()->isShown());
    // Guards the two indexes below, and fails if the timer's function did not run.
    ASSERT_GE(okStates.size(), 2u);
    EXPECT_FALSE(okStates[0]) << "OK starts disabled";
    EXPECT_TRUE(okStates[1]);
    if (okStates.size() > 2) EXPECT_FALSE(okStates[2]);
  }
}

}  // namespace
