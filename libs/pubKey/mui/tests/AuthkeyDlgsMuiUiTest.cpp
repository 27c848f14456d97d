// The key choice, the certificate over it and the PIN dialog on GTK, in
// this process on an X server of its own with openbox: a PIN typed with
// xdotool, wrong once then right, and their pictures in both themes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ShownWindow.h"
#include "UiSession.h"
#include "mui/InfoFrameImages.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/MuList.h"
#include "mui/gtk/MuiGtk.h"
#include "pubKey/AuthkeyStore.h"
#include "pubKey/mui/AuthkeyDlgsMui.h"
#include "pubKey/mui/CertificatePanel.h"
#include "ssl/SslCertificate.h"
#include "vwr/DialogParent.h"

using muitest::displayName;
using muitest::settle;
using muitest::showActive;
using muitest::xidOf;

namespace {

using Lines = std::vector<std::string>;

// The static is filled by the first call only, so the GTK factories and the frame images are
// registered once per process, before a test builds its dialog. A failed start is remembered too:
// later calls return the same false and their tests stop at the ASSERT.
bool display() {
  static bool ok = [] {
    if (!muitest::dialogDisplay()) return false;
    muitest::dialogLoop();
    mui::installGtkFactories();
    mui::registerInfoFrameImages();
    return true;
  }();
  return ok;
}

// Returns what the command wrote to standard output. The exit status is dropped and a failed popen
// gives an empty string, so a caller has to judge success by what the command left behind.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// Makes a throwaway self-signed certificate and hands back the first one parsed from its PEM text.
// An empty list gives a null pointer, which the calling test checks before it goes on.
ssl::SslCertificatePtr makeCertificate() {
  uitest::TempDir dir;
  const std::string pem = dir.path() + "/cert.pem";
  run("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + dir.path() + "/key.pem' -out '" +
      pem +
      "' -days 365 -subj '/CN=Ann Admin/O=Example Ltd' "
      "-addext 'subjectAltName=DNS:ann.example,email:ann@example.com' 2>/dev/null");
  std::ifstream in(pem);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  auto certs = ssl::SslCertificate::readPemList(text.size(), text.data());
  return certs.empty() ? ssl::SslCertificatePtr() : certs.front();
}

// A null certificate is allowed and stands for an identity that has only a key, as with the key
// file in the choice test.
pubKey::AuthkeyIdentityPtr identity(const char* name, ssl::SslCertificatePtr cert) {
  auto* id = new pubKey::AuthkeyIdentity;
  id->name = plat::String(name);
  id->certificate = std::move(cert);
  return pubKey::AuthkeyIdentityPtr(id);
}

// Uses EXPECT, so a bad picture fails the test but lets the remaining steps run. The theme ends
// the file name: "pubkey-choice" with dark false is saved as "pubkey-choice-light.png".
void shoot(mui::MuDialog* d, const std::string& name, bool dark) {
  EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(d)), 0) << name << " shows nothing";
  EXPECT_TRUE(uitest::saveWindowPng(
      displayName(), xidOf(d),
      std::string(QTM_SCREENSHOT_DIR) + "/" + name + "-" + (dark ? "dark" : "light") + ".png"));
}

// The setting belongs to the whole process, which is why the tests end by putting the light theme
// back. The pause lets the main loop run so that open windows can restyle.
void setTheme(bool dark) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  settle(300);
}

// Keeps each answer as one string, with "-" for a null identity, so that a single comparison
// checks the flag, the name and the number of calls.
struct Chosen : pubKey::AuthkeyChoiceDlgCallback {
  void identityChosen(bool ok, pubKey::AuthkeyIdentityPtr identity) override {
    got.push_back(std::string(ok ? "ok " : "no ") + (identity ? identity->name.c_str() : "-"));
  }
  Lines got;
};

// A null PIN is recorded as "(null)", which keeps it apart from an empty one. The text is copied,
// so the record doesn't depend on the pointer after the callback.
struct Pins : pubKey::AuthkeyPinDlgCallback {
  void pinEntered(bool ok, const char* pin) override {
    got.push_back(std::string(ok ? "ok " : "no ") + (pin ? pin : "(null)"));
  }
  Lines got;
};

// The choice between a token identity and a key file, the token's
// certificate opened over it, and OK closing both.
TEST(AuthkeyDlgsMuiUi, ChoiceShowsTheCertificateAndClosesItWithItself) {
  ASSERT_TRUE(display()) << "no X server for the test";
  ssl::SslCertificatePtr cert = makeCertificate();
  ASSERT_TRUE(cert) << "openssl made no certificate";
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    setTheme(dark);
    // Declared before the dialog so that it is destroyed after it, since the dialog is given its
    // address.
    Chosen chosen;
    pubKey::AuthkeyChoiceDlgMui d(nullptr, &chosen);
    d.show({identity("Ann Admin (username \"ann\", on token \"SoftHSM\")", cert),
            identity("ann.pem (username \"ann\", in the profile's key files)",
                     ssl::SslCertificatePtr())});
    ASSERT_TRUE(showActive(d.dialog()));
    shoot(d.dialog(), "pubkey-choice", dark);
    ASSERT_TRUE(d.buttonBar()->button(mui::MuButtonBar::Custom, "cert")->runCommand("click", ""));
    ASSERT_NE(d.certificatePanel(), nullptr);
    mui::MuDialog* panel = d.certificatePanel()->dialog();
    ASSERT_TRUE(uitest::iterateUntil([&] { return muitest::viewable(panel); }, 10000))
        << "the certificate never showed";
    settle(500);
    shoot(panel, "pubkey-certificate", dark);
    ASSERT_TRUE(d.buttonBar()->button(mui::MuButtonBar::kOk, nullptr)->runCommand("click", ""));
    // Checked straight after the click, without running the loop: the panel has to be gone by the
    // time the click returns. The answer to the callback may come later and is waited for below.
    EXPECT_EQ(d.certificatePanel(), nullptr);
    ASSERT_TRUE(uitest::iterateUntil([&] { return !chosen.got.empty(); }, 10000));
    EXPECT_EQ(chosen.got, Lines{"ok Ann Admin (username \"ann\", on token \"SoftHSM\")"});
  }
  setTheme(false);
}

// A token's PIN typed with xdotool: wrong once (the store shows the error),
// then right.
TEST(AuthkeyDlgsMuiUi, APinTypedWrongThenRight) {
  ASSERT_TRUE(display()) << "no X server for the test";
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    setTheme(dark);
    Pins pins;
    pubKey::AuthkeyPinDlgMui d(nullptr, &pins, true);
    // Both PINs typed below have four digits, the shortest length allowed here.
    d.setPinLength(4, 8);
    d.show("SoftHSM - Ann's token", "ann", "SoftHSM slot 0");
    ASSERT_TRUE(showActive(d.dialog()));
    // Only the light round types. The dark round goes straight to the error for its picture, so
    // its list of PINs stays empty.
    if (!dark) {
      ASSERT_TRUE(uitest::xdotool(uitest::inProcessServer(), "type --delay 40 1111"));
      // Keys travel through the X server, so the test waits for the whole text before it sends
      // Return.
      ASSERT_TRUE(
          uitest::iterateUntil([&] { return std::string(d.pinField()->text()) == "1111"; }, 10000))
          << "the typing never reached the field";
      ASSERT_TRUE(uitest::xdotool(uitest::inProcessServer(), "key --clearmodifiers Return"));
      ASSERT_TRUE(uitest::iterateUntil([&] { return pins.got.size() == 1; }, 10000));
      EXPECT_EQ(pins.got, Lines{"ok 1111"});
    }
    // The test plays the store here: the callback only records the PIN, and this call is what
    // turns the first one down.
    d.showError("The PIN was incorrect.", false);
    settle(500);
    shoot(d.dialog(), "pubkey-pin-error", dark);
    if (dark) continue;
    ASSERT_TRUE(uitest::xdotool(uitest::inProcessServer(), "type --delay 40 4242"));
    // Nothing here clears the field first. Had the old PIN stayed in front, the text would be
    // "11114242" and this wait would run out.
    ASSERT_TRUE(
        uitest::iterateUntil([&] { return std::string(d.pinField()->text()) == "4242"; }, 10000));
    ASSERT_TRUE(uitest::xdotool(uitest::inProcessServer(), "key --clearmodifiers Return"));
    ASSERT_TRUE(uitest::iterateUntil([&] { return pins.got.size() == 2; }, 10000));
    EXPECT_EQ(pins.got, (Lines{"ok 1111", "ok 4242"}));
    EXPECT_STREQ(d.pinField()->text(), "");
  }
  setTheme(false);
}

// Records "shown" before it runs the hook, because the hook clicks Cancel from inside this call
// and "cancelled" must come second. An empty hook is skipped, as calling an empty std::function
// throws.
struct Pad : pubKey::AuthkeyPadDlgCallback {
  void padShown() override {
    got.push_back("shown");
    if (onShown) onShown();
  }
  void padCancelled() override { got.push_back("cancelled"); }
  Lines got;
  std::function<void()> onShown;
};

// The PIN pad's notice as a sheet over a window: the reader is told to take
// the PIN only after the notice is on screen, and Cancel hides it and
// tells the store.
TEST(AuthkeyDlgsMuiUi, ThePinPadNoticeOverTheSessionWindowThenCancel) {
  ASSERT_TRUE(display()) << "no X server for the test";
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(parent), "session");
  gtk_window_set_default_size(GTK_WINDOW(parent), 900, 600);
  gtk_widget_show(parent);
  settle(300);
  // Returns the same window whatever session is asked about, so the dialog made below with a null
  // session still gets a parent.
  vwr::setDialogParentHook([parent](vwr::CSession*) { return static_cast<void*>(parent); });
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    setTheme(dark);
    Pad pad;
    pubKey::HardwarePinpadDlg d(nullptr, &pad);
    EXPECT_TRUE(d.armed());
    bool onScreen = false;
    void* over = nullptr;
    // Runs inside the modal show() below, so what can only be seen while the notice is up is
    // stored in outer variables and checked afterwards. Its Cancel click is what normally ends
    // that run.
    pad.onShown = [&] {
      onScreen = muitest::viewable(d.dialog());
      over = gtk_window_get_transient_for(GTK_WINDOW(d.dialog()->nativeWindow()));
      shoot(d.dialog(), "pubkey-pinpad", dark);
      ASSERT_TRUE(
          d.buttonBar()->button(mui::MuButtonBar::kCancel, nullptr)->runCommand("click", ""));
    };
    // Should the window never become key, the modal run still ends.
    guint guard = g_timeout_add(
        15000,
        [](gpointer dlg) {
          static_cast<mui::MuDialog*>(dlg)->setShown(false);
          return G_SOURCE_REMOVE;
        },
        d.dialog());
    const auto start = std::chrono::steady_clock::now();
    d.show("SoftHSM - Ann's token", "Fake reader");  // the modal run
    const auto took = std::chrono::steady_clock::now() - start;
    // The timer holds a pointer to a dialog that dies at the end of this round, so it must not
    // outlive it.
    g_source_remove(guard);
    ASSERT_TRUE(uitest::iterateUntil([&] { return pad.got.size() == 2; }, 10000))
        << "waited for the notice to tell of its Cancel";
    EXPECT_EQ(pad.got, (Lines{"shown", "cancelled"}));
    EXPECT_TRUE(onScreen) << "the reader was told before the notice was on screen";
    EXPECT_EQ(over, static_cast<void*>(parent)) << "not a sheet on the session's window";
    EXPECT_GE(took, std::chrono::milliseconds(100));
    EXPECT_FALSE(d.dialog()->isShown());
  }
  // The hook goes first, since it would otherwise keep handing out a destroyed window.
  vwr::setDialogParentHook(nullptr);
  gtk_widget_destroy(parent);
  setTheme(false);
}

}  // namespace
