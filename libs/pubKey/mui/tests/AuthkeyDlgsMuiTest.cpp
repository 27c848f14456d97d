// The key choice and PIN dialogs without a display: what the stores get
// back and when, the controls' rules, and the certificate panel, against a
// certificate that openssl makes and fingerprints.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestLocales.h"
#include "io/IoRunLoopManager.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuButtonBar.h"
#include "mui/MuDialog.h"
#include "mui/MuEdit.h"
#include "mui/MuFrame.h"
#include "mui/MuInfoFrame.h"
#include "mui/MuLayout.h"
#include "mui/MuList.h"
#include "mui/MuObserver.h"
#include "mui/MuStatic.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "plat/SharedPtr.h"
#include "pubKey/AuthkeyStore.h"
#include "pubKey/mui/AuthkeyDlgsMui.h"
#include "pubKey/mui/CertificatePanel.h"
#include "ssl/SslCertificate.h"
#include "vwr/CFeatureMgr.h"
#include "vwr/CModule.h"
#include "vwr/CSession.h"

namespace {

using Lines = std::vector<std::string>;

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// A self-signed certificate with alternative names and a subject that
// holds markup, made by openssl once; with its fingerprints as openssl
// reports them.
struct Fixture {
  Fixture() {
    dir = testing::TempDir() + "authkeydlgs-" + std::to_string(getpid());
    run("mkdir -p '" + dir + "'");
    const std::string pem = dir + "/cert.pem";
    run("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + dir + "/key.pem' -out '" + pem +
        "' -days 30 -subj '/CN=Ann <i>Admin/O=Example' "
        "-addext 'subjectAltName=DNS:ann.example,email:ann@example.com' 2>/dev/null");
    std::ifstream in(pem);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    auto certs = ssl::SslCertificate::readPemList(text.size(), text.data());
    if (!certs.empty()) certificate = certs.front();
    sha256 = fingerprint(pem, "-sha256");
    sha1 = fingerprint(pem, "-sha1");
    // "notBefore=..." and "notAfter=..." as the panel writes them.
    const std::string date = "+'%Y-%m-%d %H:%M:%S UTC'";
    auto when = [&](const char* which) {
      std::string line = run("openssl x509 -in '" + pem + "' -noout -" + which);
      line = line.substr(line.find('=') + 1);
      line.pop_back();
      std::string out = run("date -u -d '" + line + "' " + date);
      out.pop_back();
      return out;
    };
    validity = when("startdate") + " to " + when("enddate");
  }
  ~Fixture() { run("rm -rf '" + dir + "'"); }
  static std::string fingerprint(const std::string& pem, const char* digest) {
    std::string out = run("openssl x509 -in '" + pem + "' -noout -fingerprint " + digest);
    out = out.substr(out.find('=') + 1);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  std::string dir;
  ssl::SslCertificatePtr certificate;
  std::string sha256, sha1, validity;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

pubKey::AuthkeyIdentityPtr identity(const char* name, ssl::SslCertificatePtr cert) {
  auto* id = new pubKey::AuthkeyIdentity;
  id->name = plat::String(name);
  id->certificate = std::move(cert);
  return pubKey::AuthkeyIdentityPtr(id);
}

struct Chosen : pubKey::AuthkeyChoiceDlgCallback {
  void identityChosen(bool ok, pubKey::AuthkeyIdentityPtr identity) override {
    got.push_back(std::string(ok ? "ok " : "no ") + (identity ? identity->name.c_str() : "-"));
    if (onResult) onResult();
  }
  Lines got;
  std::function<void()> onResult;
};

struct Pins : pubKey::AuthkeyPinDlgCallback {
  void pinEntered(bool ok, const char* pin) override {
    got.push_back(std::string(ok ? "ok " : "no ") + (pin ? pin : "(null)"));
  }
  Lines got;
};

class AuthkeyDlgsMui : public ::testing::Test {
 protected:
  void SetUp() override {
    mui::installHeadlessFactories();
    loc::Localize::instance().reload();
  }
  // Turns the loop until the zero-delay timers ran.
  void spin() {
    for (int i = 0; i < 5; ++i) loop.iterate(false);
  }
  mui::MuButton* button(mui::MuButtonBar* bar, uint32_t id, const char* name = nullptr) {
    return bar->button(id, name);
  }
  io::IoRunLoopManager loop;
};

// Only a row with a certificate can show it; a double click chooses
// nothing; OK chooses the selected row, Cancel and the close box nothing;
// the result comes only once the loop turns, and the receiver may delete
// the dialog then.
TEST_F(AuthkeyDlgsMui, ChoiceGivesTheSelectedIdentityOnlyForOk) {
  struct Case {
    const char* what;
    std::function<bool(pubKey::AuthkeyChoiceDlgMui&)> act;
    const char* result;
  } cases[] = {
      {"OK on the second row",
       [this](pubKey::AuthkeyChoiceDlgMui& d) {
         return d.list()->runCommand("select", "1") &&
                button(d.buttonBar(), mui::MuButtonBar::kOk)->runCommand("click", "");
       },
       "ok token key"},
      {"a double click, then Cancel",
       [this](pubKey::AuthkeyChoiceDlgMui& d) {
         // A click and a double click on a row, as the list reports them.
         if (!d.list()->runCommand("select", "1")) return false;
         d.list()->notify(d.list(), mui::kEventActivated);
         d.list()->notify(d.list(), mui::kEventDoubleClicked);
         return d.dialog()->isShown() &&
                button(d.buttonBar(), mui::MuButtonBar::kCancel)->runCommand("click", "");
       },
       "no -"},
      {"the close box", [](pubKey::AuthkeyChoiceDlgMui& d) { return d.dialog()->close(); }, "no -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chosen chosen;
    auto d = std::make_unique<pubKey::AuthkeyChoiceDlgMui>(nullptr, &chosen);
    chosen.onResult = [&d] { d.reset(); };
    EXPECT_STREQ(d->dialog()->name(), "authkeyChoiceDlg");
    EXPECT_STREQ(static_cast<mui::MuDialogHeadless*>(d->dialog())->title().c_str(),
                 "Select Identity");
    EXPECT_STREQ(d->blurb()->label(),
                 "<div style=\"text-align:left\"><b>Select Identity</b></div>"
                 "<div style=\"text-align:left\">Select an identity to use to authenticate to "
                 "Tolmar Server.</div>");
    d->show({identity("file key", ssl::SslCertificatePtr()),
             identity("token key", fixture().certificate)});
    EXPECT_TRUE(d->dialog()->isShown());
    EXPECT_EQ(d->list()->value(), 0);
    mui::MuButton* cert = button(d->buttonBar(), mui::MuButtonBar::Custom, "cert");
    ASSERT_NE(cert, nullptr);
    EXPECT_STREQ(cert->label(), "Show certificate");
    EXPECT_FALSE(cert->isEnabled()) << "the first row has no certificate";
    ASSERT_TRUE(d->list()->runCommand("select", "1"));
    EXPECT_TRUE(cert->isEnabled());
    ASSERT_TRUE(d->list()->runCommand("select", "0"));
    EXPECT_FALSE(cert->isEnabled());
    ASSERT_TRUE(c.act(*d));
    EXPECT_TRUE(chosen.got.empty()) << "the result waits for the loop";
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->dialog()->isShown());
    spin();
    EXPECT_EQ(chosen.got, Lines{c.result});
    EXPECT_EQ(d, nullptr) << "deleted in the callback";
  }
}

// The certificate opens over the choice dialog with its own details and
// goes when the choice does; a row without one opens nothing.
TEST_F(AuthkeyDlgsMui, CertificatePanelShowsTheCertificateAndGoesWithTheChoice) {
  ASSERT_TRUE(fixture().certificate) << "openssl made no certificate";
  Chosen chosen;
  auto d = std::make_unique<pubKey::AuthkeyChoiceDlgMui>(nullptr, &chosen);
  d->show({identity("file key", ssl::SslCertificatePtr()),
           identity("token key", fixture().certificate)});
  mui::MuButton* cert = button(d->buttonBar(), mui::MuButtonBar::Custom, "cert");
  EXPECT_FALSE(cert->runCommand("click", "")) << "disabled for a row without a certificate";
  EXPECT_EQ(d->certificatePanel(), nullptr);
  ASSERT_TRUE(d->list()->runCommand("select", "1"));
  ASSERT_TRUE(cert->runCommand("click", ""));
  pubKey::CertificatePanel* panel = d->certificatePanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->dialog(), nullptr);
  EXPECT_TRUE(panel->dialog()->isShown());
  EXPECT_STREQ(static_cast<mui::MuDialogHeadless*>(panel->dialog())->title().c_str(),
               "Certificate");
  const auto rows = pubKey::CertificatePanel::rowsFor(*fixture().certificate);
  Lines labels;
  for (const auto& r : rows) labels.push_back(r.label);
  EXPECT_EQ(labels, (Lines{"Subject:", "Issuer:", "Valid:", "Alternative names:",
                           "SHA-256 fingerprint:", "SHA-1 fingerprint:"}));
  EXPECT_NE(rows[0].value.find("<i"), std::string::npos) << rows[0].value;
  EXPECT_NE(rows[3].value.find("ann.example"), std::string::npos);
  EXPECT_NE(rows[3].value.find("ann@example.com"), std::string::npos);
  // Valid from now for 30 days, as openssl made it.
  EXPECT_EQ(rows[2].value, fixture().validity) << rows[2].value;
  EXPECT_EQ(rows[4].value, fixture().sha256);
  EXPECT_EQ(rows[5].value, fixture().sha1);
  // The subject holds markup: shown as its characters.
  auto* subject = static_cast<mui::MuText*>(panel->dialog()->findElement("rows.0.item"));
  ASSERT_NE(subject, nullptr);
  EXPECT_NE(std::string(subject->label()).find("&lt;i"), std::string::npos) << subject->label();
  EXPECT_EQ(std::string(subject->label()).find("<i"), std::string::npos) << subject->label();
  auto* names = static_cast<mui::MuText*>(panel->dialog()->findElement("rows.3.item"));
  ASSERT_NE(names, nullptr);
  EXPECT_NE(std::string(names->label()).find("ann.example<br/>ann@example.com"), std::string::npos)
      << names->label();
  // A second look replaces the panel; OK of the choice takes it away.
  ASSERT_TRUE(cert->runCommand("click", ""));
  EXPECT_NE(d->certificatePanel(), nullptr);
  int panels = 0;
  for (const auto& [n, dialog] : mui::Mui::inst().dialogs())
    if (std::string(dialog->name()) == "certificatePanel") ++panels;
  EXPECT_EQ(panels, 1);
  ASSERT_TRUE(button(d->buttonBar(), mui::MuButtonBar::kOk)->runCommand("click", ""));
  EXPECT_EQ(d->certificatePanel(), nullptr) << "the panel went with the choice";
  spin();
  EXPECT_EQ(chosen.got, Lines{"ok token key"});
}

// OK follows the PIN's length limits; the defaults take an empty field.
TEST_F(AuthkeyDlgsMui, PinOkFollowsTheLengthLimits) {
  Pins pins;
  pubKey::AuthkeyPinDlgMui d(nullptr, &pins, true);
  d.show("Token A", "ann", "Reader 1");
  mui::MuButton* ok = button(d.buttonBar(), mui::MuButtonBar::kOk);
  EXPECT_TRUE(ok->isEnabled()) << "no limits: even an empty PIN";
  d.setPinLength(4, 8);
  struct Case {
    const char* text;
    bool enabled;
  } cases[] = {
      {"", false}, {"123", false}, {"1234", true}, {"12345678", true}, {"123456789", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(d.pinField()->runCommand("settext", c.text));
    EXPECT_EQ(ok->isEnabled(), c.enabled);
  }
  EXPECT_TRUE(pins.got.empty());
}

// A wrong PIN: the dialog stays, disabled, until the store answers; an
// error enables it again with the message as text and an empty, focused
// field; a terminal error leaves only OK, which gives no PIN. The typed PIN
// reaches the store once and leaves the field.
TEST_F(AuthkeyDlgsMui, PinErrorsLetTheUserTryAgainOrOnlyClose) {
  Pins pins;
  pubKey::AuthkeyPinDlgMui d(nullptr, &pins, true);
  EXPECT_STREQ(d.dialog()->name(), "AuthkeyPinDlg");
  EXPECT_STREQ(static_cast<mui::MuDialogHeadless*>(d.dialog())->title().c_str(),
               "Tolmar Viewer - Unlock key");
  d.showFinalAttempt();
  d.show("Token A", "ann", "Reader 1");
  EXPECT_TRUE(d.finalWarning()->isShown());
  mui::MuButton* ok = button(d.buttonBar(), mui::MuButtonBar::kOk);
  mui::MuButton* cancel = button(d.buttonBar(), mui::MuButtonBar::kCancel);
  ASSERT_TRUE(d.pinField()->runCommand("settext", "1111"));
  ASSERT_TRUE(ok->runCommand("click", ""));
  EXPECT_TRUE(d.dialog()->isShown());
  EXPECT_FALSE(d.pinField()->isEnabled()) << "disabled while the PIN is tried";
  EXPECT_FALSE(ok->isEnabled());
  spin();
  EXPECT_EQ(pins.got, Lines{"ok 1111"});
  EXPECT_STREQ(d.pinField()->text(), "") << "the PIN left the field";

  d.showError("The PIN was <b>incorrect</b>.", false);
  EXPECT_TRUE(d.pinField()->isEnabled());
  EXPECT_TRUE(cancel->isEnabled());
  EXPECT_FALSE(d.finalWarning()->isShown());
  EXPECT_TRUE(d.pinField()->hasFocus());
  auto* message =
      static_cast<mui::MuText*>(d.dialog()->findElement("main.error.split.textLayout.text"));
  ASSERT_NE(message, nullptr);
  EXPECT_NE(std::string(message->label()).find("&lt;b&gt;incorrect&lt;/b&gt;"), std::string::npos);

  ASSERT_TRUE(d.pinField()->runCommand("settext", "2222"));
  ASSERT_TRUE(ok->runCommand("click", ""));
  spin();
  d.showError("The PIN was incorrect and the token has been locked.", true);
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_FALSE(cancel->isShown());
  EXPECT_FALSE(d.pinField()->isEnabled());
  ASSERT_TRUE(ok->runCommand("click", ""));
  spin();
  EXPECT_EQ(pins.got, (Lines{"ok 1111", "ok 2222", "no "}));
  EXPECT_FALSE(d.dialog()->isShown());
}

// Cancel and the close box give no PIN; the field is emptied.
TEST_F(AuthkeyDlgsMui, PinCancelAndCloseGiveNoPin) {
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "close box" : "Cancel");
    Pins pins;
    pubKey::AuthkeyPinDlgMui d(nullptr, &pins, false);
    d.show("key.pem", nullptr, nullptr);
    ASSERT_TRUE(d.pinField()->runCommand("settext", "secret"));
    if (close)
      ASSERT_TRUE(d.dialog()->close());
    else
      ASSERT_TRUE(button(d.buttonBar(), mui::MuButtonBar::kCancel)->runCommand("click", ""));
    EXPECT_FALSE(d.dialog()->isShown());
    spin();
    ASSERT_EQ(pins.got.size(), 1u);
    EXPECT_EQ(pins.got[0].rfind("no ", 0), 0u);
    EXPECT_STREQ(d.pinField()->text(), "");
  }
}

// Without user and reader names only the key row and the field remain;
// the dialog keeps its width unless a row needs more, never beyond 150 mm.
TEST_F(AuthkeyDlgsMui, PinDialogKeepsItsWidthUpToALimit) {
  struct Case {
    const char* what;
    std::string key;
    const char* user;
    const char* reader;
    bool rowsShown;
  } cases[] = {
      {"a short key name alone", "key.pem", nullptr, nullptr, false},
      {"a long key name", std::string(300, 'k'), "ann", "Reader 1", true},
  };
  const int32_t initial = mui::unitsToPixels(700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pins pins;
    pubKey::AuthkeyPinDlgMui d(nullptr, &pins, false);
    EXPECT_EQ(d.dialog()->size().width, initial);
    d.show(c.key.c_str(), c.user, c.reader);
    EXPECT_TRUE(d.keyRow()->isShown());
    EXPECT_EQ(d.userRow()->isShown(), c.rowsShown);
    EXPECT_EQ(d.readerRow()->isShown(), c.rowsShown);
    EXPECT_GE(d.dialog()->size().width, initial);
    EXPECT_LE(d.dialog()->size().width, mui::unitsToPixels(1200));
    if (!c.rowsShown)
      EXPECT_EQ(d.dialog()->size().width, initial);
    else
      EXPECT_EQ(d.dialog()->size().width, mui::unitsToPixels(1200));
  }
}

// The feature registers both factories while it lives.
TEST_F(AuthkeyDlgsMui, TheFeatureIsBothFactories) {
  vwr::CFeatureMgr manager;
  EXPECT_THROW(pubKey::createAuthkeyPinDlg(nullptr, nullptr, 1), plat::Exception);
  {
    pubKey::CFeatureAuthkeyDlgsMui feature(&manager);
    EXPECT_STREQ(feature.name(), "AuthkeyDlgsMui");
    Chosen chosen;
    Pins pins;
    auto choice = pubKey::createAuthkeyChoiceDlg(nullptr, &chosen);
    EXPECT_NE(dynamic_cast<pubKey::AuthkeyChoiceDlgMui*>(choice.get()), nullptr);
    auto pin = pubKey::createAuthkeyPinDlg(nullptr, &pins, 1);
    auto* native = dynamic_cast<pubKey::AuthkeyPinDlgMui*>(pin.get());
    ASSERT_NE(native, nullptr);
    EXPECT_STREQ(static_cast<mui::MuStatic*>(native->dialog()->findElement("main.blurb"))->label(),
                 "To authenticate to Tolmar Server, please enter the PIN for your authentication "
                 "token.");
  }
  EXPECT_EQ(pubKey::authkeyChoiceDlgFactory(), nullptr);
  EXPECT_EQ(pubKey::authkeyPinDlgFactory(), nullptr);
}

struct PadCalls : pubKey::AuthkeyPadDlgCallback {
  void padShown() override {
    got.push_back("shown");
    if (onShown) onShown();
  }
  void padCancelled() override { got.push_back("cancelled"); }
  Lines got;
  std::function<void()> onShown;
};

struct AskedListener : vwr::CModule {
  using CModule::CModule;
  void userAsked() override { asked++; }
  int asked = 0;
};

// Each key dialog the factory makes for a session is a question to the
// user, which the session's modules hear of (a listening viewer's child
// then stops timing the server's handshake).
TEST_F(AuthkeyDlgsMui, EachKeyDialogMadeForASessionTellsItsModulesTheUserIsAsked) {
  vwr::CFeatureMgr manager;
  pubKey::CFeatureAuthkeyDlgsMui feature(&manager);
  Chosen chosen;
  Pins pins;
  PadCalls pad;
  const struct {
    const char* what;
    std::function<bool(vwr::CSession*)> make;
  } cases[] = {
      {"the key choice",
       [&](vwr::CSession* s) { return pubKey::createAuthkeyChoiceDlg(s, &chosen) != nullptr; }},
      {"a token's PIN",
       [&](vwr::CSession* s) { return pubKey::createAuthkeyPinDlg(s, &pins, 1) != nullptr; }},
      {"a key file's password",
       [&](vwr::CSession* s) { return pubKey::createAuthkeyPinDlg(s, &pins, 0) != nullptr; }},
      {"the PIN pad's notice",
       [&](vwr::CSession* s) { return pubKey::createAuthkeyPadDlg(s, &pad) != nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto record = std::make_unique<vwr::ServerRec>();
    record->setField("Host", "here.test");
    vwr::CSession session(nullptr, plat::SharedPtr<vwr::ServerRec>(record.release()));
    AskedListener listener(&session);
    session.registerModule(&listener, true);
    EXPECT_TRUE(c.make(&session));
    EXPECT_EQ(listener.asked, 1);
    // Without a session there is nobody to tell.
    EXPECT_TRUE(c.make(nullptr));
    EXPECT_EQ(listener.asked, 1);
    session.registerModule(&listener, false);
  }
}

// The PIN pad's notice from the factory, in each language: an
// application-modal sheet whose show runs the modal loop; the reader is
// told once, 100 ms after the window first became key (not on a later
// focus), and Cancel ends the run and is told after it.
TEST_F(AuthkeyDlgsMui, ThePinPadNoticeTellsTheReaderOnceShownAndCancels) {
  vwr::CFeatureMgr manager;
  pubKey::CFeatureAuthkeyDlgsMui feature(&manager);
  const struct {
    const char* language;
    const char* reader;
  } cases[] = {
      {"en", "Token reader: R1"},     {"de", "Tokenleser: R1"},
      {"es", "Lector de tokens: R1"}, {"fr", "Lecteur de jetons : R1"},
      {"pt", "Leitor de tokens: R1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    loctest::LocaleParamScope language(c.language);
    PadCalls calls;
    std::unique_ptr<pubKey::AuthkeyPadDlg> pad = pubKey::createAuthkeyPadDlg(nullptr, &calls);
    auto* d = dynamic_cast<pubKey::HardwarePinpadDlg*>(pad.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->dialog()->dialogFlags(), 0x5fu);
    auto* reader = static_cast<mui::MuStatic*>(d->dialog()->findElement("vert.reader"));
    ASSERT_NE(reader, nullptr);
    std::chrono::steady_clock::time_point focused, told;
    calls.onShown = [&] {
      told = std::chrono::steady_clock::now();
      EXPECT_TRUE(d->dialog()->isShown());
      EXPECT_STREQ(reader->label(), c.reader);
      EXPECT_NE(static_cast<mui::MuStatic*>(d->dialog()->findElement("vert.text"))->label()[0],
                '\0');
      EXPECT_TRUE(button(d->buttonBar(), mui::MuButtonBar::kCancel)->runCommand("click", ""));
    };
    // Inside the modal run: the window becomes key twice.
    g_timeout_add(
        20,
        [](gpointer data) {
          auto* dlg = static_cast<mui::MuDialog*>(data);
          dlg->notify(dlg, mui::kEventDialogBecameKey);
          dlg->notify(dlg, mui::kEventDialogBecameKey);
          return G_SOURCE_REMOVE;
        },
        d->dialog());
    guint guard = g_timeout_add(
        10000,
        [](gpointer data) {
          static_cast<mui::MuDialog*>(data)->setShown(false);
          return G_SOURCE_REMOVE;
        },
        d->dialog());
    focused = std::chrono::steady_clock::now();
    pad->show("T - K", "R1");
    g_source_remove(guard);
    EXPECT_FALSE(d->dialog()->isShown());
    EXPECT_EQ(calls.got, Lines{"shown"});
    spin();
    EXPECT_EQ(calls.got, (Lines{"shown", "cancelled"}));
    EXPECT_GE(told - focused, std::chrono::milliseconds(120)) << "told before 100 ms had passed";
  }
}

}  // namespace
