// The native session dialogs on GTK, in this process on an X server of its
// own with openbox: each shown once and driven through the command link as
// a script would, the save panel with xdotool, and their look in both themes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScratchDir.h"
#include "SessionInfoKeys.h"
#include "ShownWindow.h"
#include "UiSession.h"
#include "cmisc/ElevationMui.h"
#include "cmisc/EulaDlg.h"
#include "cmisc/InfoDlgMui.h"
#include "mui/MuButtonBar.h"
#include "mui/MuCheck.h"
#include "mui/MuChoice.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/MuMessageBox.h"
#include "mui/MuStatic.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "mui/MuiComms.h"
#include "mui/gtk/MuiGtk.h"
#include "os/AppInfo.h"
#include "plat/Resources.h"
#include "plat/StrUtil.h"
#include "plat/Timer.h"
#include "product/Init.h"
#include "qvutil/ProductInfo.h"
#include "vwr/CSession.h"

using muitest::displayName;
using muitest::settle;
using muitest::showActive;
using muitest::windowOf;
using muitest::xidOf;

namespace {

using Lines = std::vector<std::string>;

using plattest::readFile;

bool display() {
  static bool ok = [] {
    // GTK's own chooser in this process, not the desktop portal's; set
    // before GTK starts threads that read the environment.
    setenv("GTK_USE_PORTAL", "0", 1);
    if (!muitest::dialogDisplay()) return false;
    os::setAppInfo("qtmconnect", "Tessaly", "qtmconnect", nullptr, "Tessaly Rezuroz");
    product::initVersion(nullptr);
    muitest::dialogLoop();
    mui::installGtkFactories();
    return true;
  }();
  return ok;
}

// The command link of this process, in a private folder of the test's.
struct Link {
  Link() : comms((dir.path() + "/test.MuiComms").c_str()) { comms.setEnabled(true); }
  // Runs the lines on the link from another thread while this one turns
  // the loop (a modal dialog's run among them); the answers in order.
  Lines run(const Lines& lines) {
    const std::string path = comms.path();
    auto done = std::async(std::launch::async, [path, lines] {
      Lines answers;
      uitest::MuiLink link;
      if (!link.open(path, 10000)) return answers;
      for (const std::string& line : lines) answers.push_back(link.command(line, 20000));
      return answers;
    });
    uitest::iterateUntil(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000);
    return done.get();
  }
  uitest::TempDir dir;
  mui::MuiComms comms;
};

int numberOf(mui::MuDialog* d) {
  for (const auto& [n, dialog] : mui::Mui::inst().dialogs())
    if (dialog == d) return n;
  return -1;
}

// The pictures' folder, whatever the current folder becomes later.
const std::string& shotDir() {
  static const std::string dir = [] {
    char* real = realpath(QTM_SCREENSHOT_DIR, nullptr);
    std::string d = real ? real : QTM_SCREENSHOT_DIR;
    free(real);
    return d;
  }();
  return dir;
}

void shoot(mui::MuDialog* d, const std::string& name, bool dark) {
  EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(d)), 0) << name << " shows nothing";
  EXPECT_TRUE(uitest::saveWindowPng(
      displayName(), xidOf(d), shotDir() + "/" + name + "-" + (dark ? "dark" : "light") + ".png"));
}

struct Themes {
  void set(bool dark) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
  }
  ~Themes() { set(false); }
};

// xdotool with the loop turning, so that this process answers meanwhile.
::testing::AssertionResult drive(const std::string& args) {
  int status = uitest::runIterating("DISPLAY=" + displayName() + " xdotool " + args, 30000);
  if (status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "xdotool " << args << " ended with " << status;
}

using cmisctest::kInfoKeys;

std::vector<std::optional<std::string>> infoValues() {
  return {std::string("office <b>desk</b>"),
          std::string("office.example::5900"),
          std::string("1920 x 1080"),
          std::string("depth 24 (32bpp) little-endian rgb888"),
          std::string("depth 24 (32bpp) little-endian rgb888"),
          std::nullopt,
          std::string("Auto"),
          std::string("ZRLE"),
          std::string("120000 kbit/s"),
          std::string("5.0"),
          std::string("RA2 (AES-256, RSA 2048)"),
          std::string("TCP 192.0.2.10::5900"),
          std::string("Elevate, Reboot, Chat")};
}

// The information on GTK: a script reads a value and presses Save As; the
// panel proposes the file name, Return saves it there, and the notice says
// so. Its look in both themes.
TEST(SessionDialogsUi, InformationSavesThroughTheSavePanel) {
  ASSERT_TRUE(display()) << "no X server for the test";
  uitest::TempDir dir;
  shotDir();
  // The panel proposes the bare file name in the current folder.
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Link link;
  Themes themes;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    themes.set(dark);
    cmisc::InfoDlgMui info(nullptr, kInfoKeys);
    info.showValues(infoValues());
    ASSERT_TRUE(showActive(info.dialog()));
    shoot(info.dialog(), "cmisc-sessioninfo", dark);
    if (dark) continue;
    const std::string n = std::to_string(numberOf(info.dialog()));
    const Lines answers = link.run({"dialogs", "state " + n + ".vlay.0.value",
                                    "state " + n + ".vlay.5", "click " + n + ".vlay.buttons.save"});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_NE(answers[0].find(n + " infodlg"), std::string::npos) << answers[0];
    EXPECT_EQ(answers[1].rfind("shown 1", 0), 0u) << answers[1];
    EXPECT_EQ(answers[2].rfind("shown 0", 0), 0u) << "the row without value" << answers[2];
    EXPECT_EQ(answers[3], "1");
    EXPECT_STREQ(static_cast<mui::MuText*>(info.dialog()->findElement("vlay.0.value"))->label(),
                 "office &lt;b&gt;desk&lt;/b&gt;");
    GtkWidget* chooser = nullptr;
    ASSERT_TRUE(uitest::iterateUntil(
        [&] {
          return (chooser = static_cast<GtkWidget*>(uitest::visibleFileChooser("Save As..."))) !=
                 nullptr;
        },
        20000))
        << "no save panel showed";
    settle(800);
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    EXPECT_STREQ(name, "tolmarviewersessioninfo.txt");
    g_free(name);
    ASSERT_TRUE(drive("windowfocus --sync " + std::to_string(uitest::xidOfWidget(chooser))));
    ASSERT_TRUE(
        uitest::iterateUntil([&] { return gtk_window_is_active(GTK_WINDOW(chooser)); }, 10000))
        << "the panel never took the keyboard";
    ASSERT_TRUE(drive("key --clearmodifiers Return"));
    ASSERT_TRUE(uitest::iterateUntil([&] { return info.notice() != nullptr; }, 20000))
        << "no notice after the save";
    const std::string saved = readFile(dir.path() + "/tolmarviewersessioninfo.txt");
    EXPECT_EQ(saved.rfind(product::versionLine(), 0), 0u) << saved;
    EXPECT_NE(saved.find("\nDesktop name: office <b>desk</b>\n\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nAudio format: \n\n"), std::string::npos) << saved;
    EXPECT_STREQ(info.notice()->message()->label(), "Session information file saved successfully.");
    ASSERT_TRUE(
        uitest::iterateUntil([&] { return muitest::viewable(info.notice()->dialog()); }, 10000));
    settle(300);
  }
  ASSERT_EQ(chdir(previous), 0);
  free(previous);
}

struct Answers : cmisc::ElevateDlgMui::Callback {
  void elevateAnswer(bool accepted, const char* user, const char* password) override {
    got.push_back(std::string(accepted ? "yes" : "no") + " " + (user ? user : "(null)") + " " +
                  (password ? (*password ? "(password)" : "") : "(null)"));
    passwordRight = password && !std::strcmp(password, "Sesame-9Q");
  }
  Lines got;
  bool passwordRight = false;
};

// The elevation prompt on GTK: a script picks the typed credentials, types
// them and presses Elevate; the password reaches the answer and leaves the
// edit. Both variants in both themes.
TEST(SessionDialogsUi, ElevationPromptTakesTypedCredentials) {
  ASSERT_TRUE(display()) << "no X server for the test";
  vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>());
  Link link;
  Themes themes;
  for (bool dark : {false, true}) {
    for (bool reboot : {false, true}) {
      SCOPED_TRACE(std::string(dark ? "dark" : "light") + (reboot ? " reboot" : ""));
      themes.set(dark);
      Answers answers;
      cmisc::ElevateDlgMui prompt(&session, &answers);
      prompt.show(reboot);
      ASSERT_TRUE(showActive(prompt.dialog()));
      EXPECT_STREQ(
          gtk_window_get_title(windowOf(prompt.dialog())),
          reboot ? "Elevate session permissions for reboot" : "Elevate session permissions");
      if (!reboot) {
        prompt.useThese()->setValue(true);
        prompt.promptUser()->setValue(false);
        prompt.user()->setText("admin");
        prompt.user()->setEnabled(true);
        prompt.password()->setEnabled(true);
        settle(200);
      }
      shoot(prompt.dialog(), reboot ? "cmisc-elevate-reboot" : "cmisc-elevate", dark);
      if (dark || reboot) continue;
      prompt.user()->setText("");
      const std::string n = std::to_string(numberOf(prompt.dialog()));
      std::string lists = link.run({"lists " + n}).front();
      const Lines out = link.run({"click " + n + ".usethese 1", "settext " + n + ".user admin",
                                  "settext " + n + ".password Sesame-9Q",
                                  "state " + n + ".password", "click " + n + ".buttons.ok"});
      ASSERT_EQ(out.size(), 5u) << lists;
      EXPECT_EQ(out[0], "1") << lists;
      EXPECT_EQ(out[1], "1");
      EXPECT_EQ(out[2], "1");
      EXPECT_EQ(out[3].find("Sesame"), std::string::npos) << out[3];
      EXPECT_EQ(out[4], "1");
      EXPECT_EQ(answers.got, Lines{"yes admin (password)"});
      EXPECT_TRUE(answers.passwordRight);
      EXPECT_STREQ(prompt.password()->text(), "");
      EXPECT_TRUE(uitest::iterateUntil([&] { return !muitest::viewable(prompt.dialog()); }, 10000));
    }
  }
}

// The agreement on GTK: the German text for a German user, a script ticks
// the box and presses OK inside the modal run. Both themes.
TEST(SessionDialogsUi, AgreementRunsModallyAndAccepts) {
  ASSERT_TRUE(display()) << "no X server for the test";
  static const std::string langs = "en de";
  static const std::string descs = "English\nDeutsch\n";
  static const std::string en =
      "END-USER LICENCE AGREEMENT\n\nThis stand-in text is the test's own. It wraps over "
      "several lines so that the scroll area has something to scroll.\n\n" +
      std::string(40, '-') + "\n";
  static const std::string de =
      "ENDBENUTZER-LIZENZVERTRAG\n\nDieser Platzhaltertext gehört dem Test. Er läuft über "
      "mehrere Zeilen, damit der Bildlaufbereich etwas zu rollen hat.\n";
  plat::Resources::add("langs.txt", uint32_t(langs.size()), langs.data());
  plat::Resources::add("langDescs.txt", uint32_t(descs.size()), descs.data());
  plat::Resources::add("LICENSE_en.txt", uint32_t(en.size()), en.data());
  plat::Resources::add("LICENSE_de.txt", uint32_t(de.size()), de.data());
  Link link;
  Themes themes;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    themes.set(dark);
    cmisc::EulaDlg eula;
    ASSERT_TRUE(eula.languages()->runCommand("select", "1"));
    EXPECT_EQ(std::string(eula.text()->label()).rfind("ENDBENUTZER", 0), 0u);
    // The script runs while run() turns its modal loop; the picture is
    // taken on this thread once the box is ticked.
    const std::string n = std::to_string(numberOf(eula.dialog()));
    Lines script;
    std::atomic<bool> wantShot{false}, shotDone{false};
    auto done = std::async(std::launch::async, [&] {
      uitest::MuiLink l;
      if (!l.open(link.comms.path(), 10000)) return;
      for (int i = 0; i < 200 && l.command("state " + n, 5000).rfind("shown 1", 0) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      script.push_back(l.command("state " + n + ".main.buttons.ok", 20000));
      script.push_back(l.command("click " + n + ".main.accept 1", 20000));
      script.push_back(l.command("state " + n + ".main.buttons.ok", 20000));
      wantShot = true;
      for (int i = 0; i < 600 && !shotDone; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      script.push_back(l.command("click " + n + ".main.buttons.ok", 20000));
    });
    struct Shooter : plat::Timer::Callback {
      bool timerExpired(plat::Timer*) override {
        if (!*want) return true;
        // The loop draws the ticked box before the picture.
        settle(500);
        shoot(d, "cmisc-eula", dark);
        *shotDone = true;
        return false;
      }
      std::atomic<bool>* want;
      std::atomic<bool>* shotDone;
      mui::MuDialog* d;
      bool dark;
    } shooter;
    shooter.want = &wantShot;
    shooter.shotDone = &shotDone;
    shooter.d = eula.dialog();
    shooter.dark = dark;
    plat::Timer timer(&shooter);
    timer.start(100);
    EXPECT_TRUE(eula.run());
    done.wait();
    ASSERT_EQ(script.size(), 4u);
    EXPECT_NE(script[0].find("enabled 0"), std::string::npos) << script[0];
    EXPECT_EQ(script[1], "1");
    EXPECT_NE(script[2].find("enabled 1"), std::string::npos) << script[2];
    EXPECT_EQ(script[3], "1");
    EXPECT_TRUE(shotDone);
  }
  for (const char* name : {"langs.txt", "langDescs.txt", "LICENSE_en.txt", "LICENSE_de.txt"})
    plat::Resources::add(name, 0, nullptr);
}

}  // namespace
