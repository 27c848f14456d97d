// Statics, rich texts, label pairs, check boxes, choices and edits on real
// GTK widgets, in this process, on an X server of its own with openbox,
// driven by xdotool and xclip.
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "Screenshots.h"
#include "ShownWindow.h"
#include "TestFonts.h"
#include "UiSession.h"
#include "Xclip.h"
#include "mui/MuCheck.h"
#include "mui/MuChoice.h"
#include "mui/MuEdit.h"
#include "mui/MuImage.h"
#include "mui/MuInfoFrame.h"
#include "mui/MuLayout.h"
#include "mui/MuStatic.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "mui/gtk/MuCheckGtk.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuEditGtk.h"
#include "mui/gtk/MuLayoutGtk.h"
#include "mui/gtk/MuiGtk.h"
#include "plat/Colours.h"
#include "ui/StatusImages.h"
#include "ui/pango/AttrString.h"

using namespace mui;

namespace {

struct TestColours : plat::SysColors {
  bool getColour(const char*, plat::Rgb&) override { return false; }
  bool isDarkMode() override { return dark; }
  bool dark = false;
};

TestColours& colours() {
  static TestColours* c = [] {
    static TestColours instance;
    plat::setSysColors(&instance);
    return &instance;
  }();
  return *c;
}

bool display() {
  static bool ok = [] {
    uitest::useTestFonts();
    ui::setDefaultFont("DejaVu Sans", 10);
    return uitest::inProcessServer(true).ok() && gdk_display_get_default();
  }();
  return ok;
}

using muitest::settle;
using muitest::xdotool;

// The dialog's stand-in: a column that counts the events reaching it and
// the Return keys handed to it.
struct Events : MuObserver {
  void notify(MuElement* source, uint32_t kind) override {
    seen.emplace_back(source->name() ? source->name() : "", kind);
  }
  std::vector<std::pair<std::string, uint32_t>> seen;
};

class Root : public MuLayoutGtk {
 public:
  Root() : MuLayoutGtk(nullptr, "dlg", MuLayout::kVertical) { setObserver(&events_, true); }
  bool handleActionKey(int32_t action, bool shift) override {
    actionKeys.push_back(action);
    return true;
  }
  int count(const char* name, uint32_t kind) const {
    int n = 0;
    for (auto& [s, k] : events_.seen) n += (s == name && k == kind);
    return n;
  }
  const std::vector<std::pair<std::string, uint32_t>>& seen() const { return events_.seen; }
  std::vector<int32_t> actionKeys;

 private:
  Events events_;
};

struct Texts {
  const char* heading;
  const char* body;
  const char* pairLabel;
  const char* pairItem;
  const char* rich;
  const char* check;
  const char* mixed;
  const char* radios[3];
  const char* choice;
  const char* items[3];
  const char* combo;
  const char* port;
  const char* password;
  const char* notes;
  const char* info;
  const char* infoLink;
};

const Texts kEnglish{"Connection settings",
                     "Choose how this computer is reached and who may sign in.",
                     "Address:",
                     "server.example.com:5900",
                     "Read the <a href=\"https://example.com/help\">help page</a> or the "
                     "<a href=\"https://example.com/faq\">questions</a>.",
                     "&Remember the password",
                     "Share &files",
                     {"&Best quality", "&Balanced", "&Fastest"},
                     "Encryption:",
                     {"Always on", "Prefer on", "Let the server choose"},
                     "Proxy:",
                     "Port:",
                     "Password:",
                     "Notes:",
                     "Saved passwords stay on this computer, in the desktop's keyring, "
                     "and are never sent to the server.",
                     "Keyring settings"};

const Texts kFrench{"Paramètres de connexion",
                    "Choisissez comment joindre cet ordinateur et qui peut s’y connecter.",
                    "Adresse :",
                    "serveur.exemple.fr:5900",
                    "Lisez la <a href=\"https://example.com/help\">page d’aide</a> ou les "
                    "<a href=\"https://example.com/faq\">questions fréquentes</a>.",
                    "&Mémoriser le mot de passe",
                    "Partager les &fichiers",
                    {"&Meilleure qualité", "&Équilibré", "Le plus &rapide"},
                    "Chiffrement :",
                    {"Toujours activé", "De préférence", "Au choix du serveur"},
                    "Mandataire :",
                    "Port :",
                    "Mot de passe :",
                    "Remarques :",
                    "Les mots de passe enregistrés restent sur cet ordinateur, dans le "
                    "trousseau du bureau, et ne sont jamais envoyés au serveur.",
                    "Réglages du trousseau"};

struct Links : plat::Markup::LinkCallback {
  std::vector<std::string> got;
  void onLink(const char* url) override { got.emplace_back(url); }
};

// A dialog-like column with one element of each kind.
// The information bar is the caller's to keep, and to destroy before root.
std::unique_ptr<MuInfoFrame> buildDialog(Root* root, const Texts& t, Links* links) {
  root->spacing = Mui::metricPixels(kMetricSpacing);
  ui::registerStatusImages();
  MuLayout* head = MuLayout::create(root, "head", MuLayout::kHorizontal);
  MuImage* icon = MuImage::create(head, "icon", "statusInfo", {32, 32});
  head->setChildMode(icon, MuLayout::kNatural | MuLayout::kCentre, 1);
  MuStatic* heading = MuStatic::create(head, "heading", t.heading, MuStatic::kHeading);
  head->setChildMode(heading, MuLayout::kStretch | MuLayout::kCentre, 1);
  MuStatic::create(root, "body", t.body, MuStatic::kText);
  MuLabelPair pair(root, "pair", t.pairLabel, t.pairItem);
  pair.setWidths(110, -1);
  MuText* rich = MuText::create(root, "rich", "", links, false);
  rich->setText(t.rich);
  MuCheck::create(root, "remember", t.check, MuCheck::kNormal, nullptr, nullptr)->setValue(true);
  MuCheck::create(root, "share", t.mixed, MuCheck::kNormal, nullptr, nullptr)->setIndeterminate();
  MuLayout* radios = MuLayout::create(root, "quality", MuLayout::kHorizontal);
  MuCheck* prev = nullptr;
  for (int i = 0; i < 3; ++i) {
    std::string name = "q" + std::to_string(i);
    prev = MuCheck::create(radios, name.c_str(), t.radios[i], MuCheck::kRadio, prev, nullptr);
  }
  static_cast<MuCheck*>(radios->findElement("q0"))->setValue(true);
  MuChoice* choice = MuChoice::create(root, "enc", t.choice, 0);
  for (int i = 0; i < 3; ++i) choice->addItem(10 * (i + 1), t.items[i]);
  choice->setValue(20);
  MuChoice* combo =
      MuChoice::create(root, "proxy", t.combo, MuChoice::kEditable | MuChoice::kCompletes);
  combo->addItem(1, "proxy.example.com:3128");
  combo->addItem(2, "socks.example.com:1080");
  combo->setText("proxy.example.com:3128");
  MuEdit::create(root, "port", t.port, MuEdit::kText, 0)->setText("5900");
  MuEdit::create(root, "password", t.password, MuEdit::kPassword, 0)->setText("secret");
  MuEdit* notes = MuEdit::create(root, "notes", t.notes, MuEdit::kMultiline, 0);
  root->setChildMode(notes, MuLayout::kFixed, notes->heightForLines(3));
  for (const char* n : {"enc", "proxy", "port", "password", "notes"})
    root->findElement(n)->setLabelWidths(110, -1);
  auto info = std::make_unique<MuInfoFrame>(root, "info", links);
  info->setMessage(MuInfoFrame::kLocked, t.info, t.infoLink);
  return info;
}

class MuControlsGtkUi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display()) << "no X server for the test";
    installGtkFactories();
  }
  // The dialog in a shown window, laid out at its size.
  void show(const Texts& t = kEnglish) {
    info.reset();
    root = std::make_unique<Root>();
    info = buildDialog(root.get(), t, &links);
    int32_t w = 460;
    int32_t h = root->textHeight(w);
    // Laid out first: the window asks for the frames' extent.
    root->setSize({w, h});
    window = std::make_unique<muitest::ShownWindow>(root->widget(), w + 36, h + 36);
    gtk_container_set_border_width(GTK_CONTAINER(window->widget), 18);
    ASSERT_TRUE(window->waitShown()) << "the window never showed";
    gtk_window_present(GTK_WINDOW(window->widget));
    settle(300);
  }
  void TearDown() override {
    window.reset();
    info.reset();
    root.reset();
  }
  void clickOn(GtkWidget* widget) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x, &y);
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(widget)), &ox, &oy);
    std::string at = std::to_string(ox + x + 8) + " " + std::to_string(oy + y + a.height / 2);
    // A synchronous move to where the pointer already is waits in vain.
    if (at != pointer_) ASSERT_TRUE(xdotool("mousemove --sync " + at));
    pointer_ = at;
    ASSERT_TRUE(xdotool("click 1"));
  }
  MuEditGtk* edit(const char* name) { return static_cast<MuEditGtk*>(root->findElement(name)); }
  // Focuses the edit's field and waits until GTK says it has it.
  void focus(MuEditGtk* e) {
    e->setFocus();
    ASSERT_TRUE(uitest::iterateUntil([&] { return e->hasFocus(); }, 5000))
        << "the edit " << e->name() << " never took the focus";
  }

  std::unique_ptr<Root> root;
  std::unique_ptr<muitest::ShownWindow> window;
  Links links;
  std::unique_ptr<MuInfoFrame> info;  // goes before its root
  std::string pointer_;
};

}  // namespace

TEST_F(MuControlsGtkUi, EveryKindInLightDarkAndFrench) {
  struct Case {
    const char* file;
    bool dark;
    const Texts* texts;
  } cases[] = {{"mui-controls-light.png", false, &kEnglish},
               {"mui-controls-dark.png", true, &kEnglish},
               {"mui-controls-fr.png", false, &kFrench}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    colours().dark = c.dark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", c.dark, nullptr);
    show(*c.texts);
    settle(500);
    EXPECT_TRUE(uitest::saveWindowPng(uitest::inProcessServer().display(),
                                      uitest::xidOfWidget(window->widget),
                                      std::string(QTM_SCREENSHOT_DIR) + "/" + c.file));
    // Nothing overlaps: each element lies below the one before.
    int32_t bottom = 0;
    for (int i = 0; i < root->childCount(); ++i) {
      MuElement* e = root->childAt(i);
      EXPECT_GE(e->position().y, bottom) << e->name();
      bottom = e->position().y + e->size().height;
    }
    EXPECT_LE(bottom, root->size().height);
    TearDown();
  }
  colours().dark = false;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

TEST_F(MuControlsGtkUi, TypingIntoAFilteredEditKeepsOnlyAcceptedTexts) {
  show();
  MuEditGtk* port = edit("port");
  MuEdit::NumericFilter ports(1, 65535);
  port->setFilter(&ports);
  port->setText("");
  focus(port);
  ASSERT_TRUE(xdotool("type --delay 40 0x8a0-80800"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return std::string(port->text()) == "8080"; }, 5000))
      << "the port edit holds \"" << port->text() << "\", not 8080";
  settle();
  EXPECT_STREQ(port->text(), "8080");
  // One change per accepted key.
  EXPECT_EQ(root->count("port", 0), 4);
}

TEST_F(MuControlsGtkUi, PastingATabIntoASingleLineEditDropsIt) {
  show();
  MuEditGtk* port = edit("port");
  port->setText("");
  focus(port);
  ASSERT_TRUE(uitest::xclipCopy("host\tname"));
  ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+v"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return std::string(port->text()) == "hostname"; }, 5000))
      << "the edit holds \"" << port->text() << "\"";
  int32_t length = -1;
  EXPECT_EQ(port->selection(&length), 8);
  EXPECT_EQ(length, 0);
}

TEST_F(MuControlsGtkUi, ShiftReturnTypesALineFeedAndReturnGoesToTheDialog) {
  show();
  MuEditGtk* notes = edit("notes");
  focus(notes);
  ASSERT_TRUE(xdotool("type --delay 40 ab"));
  ASSERT_TRUE(xdotool("key --clearmodifiers shift+Return"));
  ASSERT_TRUE(xdotool("type --delay 40 c"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return std::string(notes->text()) == "ab\nc"; }, 5000))
      << "the notes hold \"" << notes->text() << "\"";
  EXPECT_EQ(root->count("notes", 0), 4);
  EXPECT_TRUE(root->actionKeys.empty());
  ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return root->actionKeys.size() == 1; }, 5000))
      << "Return never reached the dialog";
  EXPECT_STREQ(notes->text(), "ab\nc");
}

TEST_F(MuControlsGtkUi, AClickOnARadioButtonSendsOneChange) {
  show();
  auto* q0 = static_cast<MuCheckGtk*>(root->findElement("quality.q0"));
  auto* q2 = static_cast<MuCheckGtk*>(root->findElement("quality.q2"));
  ASSERT_TRUE(q0 && q2);
  clickOn(q2->button());
  ASSERT_TRUE(uitest::iterateUntil([&] { return q2->value(); }, 5000))
      << "the third radio button never turned on";
  settle();
  EXPECT_EQ(root->seen().size(), 1u);
  EXPECT_EQ(root->count("q2", 0), 1);
  EXPECT_FALSE(q0->value());
  EXPECT_FALSE(static_cast<MuCheck*>(root->findElement("quality.q1"))->value());
  // The mixed box leaves its state with a click and does not return to it.
  auto* share = static_cast<MuCheckGtk*>(root->findElement("share"));
  clickOn(share->button());
  ASSERT_TRUE(uitest::iterateUntil([&] { return !share->isIndeterminate(); }, 5000))
      << "the mixed box stayed mixed";
  EXPECT_TRUE(share->value());
  clickOn(share->button());
  ASSERT_TRUE(uitest::iterateUntil([&] { return !share->value(); }, 5000))
      << "the box never turned off";
  EXPECT_FALSE(share->isIndeterminate());
  EXPECT_EQ(root->count("share", 0), 2);
}

TEST_F(MuControlsGtkUi, ChoicesAndPasswordsOnGtk) {
  show();
  auto* enc = static_cast<MuChoice*>(root->findElement("enc"));
  EXPECT_EQ(enc->value(), 20);
  EXPECT_EQ(enc->text(), kEnglish.items[1]);
  enc->removeItem(10);
  enc->setValue(30);
  EXPECT_EQ(enc->value(), 30);
  EXPECT_STREQ(enc->describeItems().c_str(), "20:Prefer on\n30:Let the server choose\n");
  enc->setValue(99);
  EXPECT_EQ(enc->value(), -1);
  auto* proxy = static_cast<MuChoice*>(root->findElement("proxy"));
  EXPECT_TRUE(proxy->runCommand("select", "2"));
  EXPECT_EQ(proxy->text(), "socks.example.com:1080");
  proxy->setValue(7);
  EXPECT_EQ(proxy->text(), "");
  MuEditGtk* password = edit("password");
  EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(password->field())));
  EXPECT_EQ(gtk_entry_get_input_purpose(GTK_ENTRY(password->field())), GTK_INPUT_PURPOSE_PASSWORD);
  EXPECT_NE(std::string(password->describe().c_str()).find("value <hidden>\n"), std::string::npos);
  // Selections in bytes over two-byte characters.
  MuEditGtk* port = edit("port");
  port->setText("\xc3\xa9t\xc3\xa9");
  port->setSelection(1, -1);
  int32_t length = 0;
  EXPECT_EQ(port->selection(&length), 2);
  EXPECT_EQ(length, 3);
  port->setSelection(-1, 0);
  EXPECT_EQ(port->selection(&length), 5);
  EXPECT_EQ(length, 0);
  // The icon shows its named image at its size in points.
  auto* icon = static_cast<MuImage*>(root->findElement("head.icon"));
  EXPECT_EQ(icon->imageSize(), (Size{32, 32}));
  EXPECT_EQ(icon->size(), (Size{32, 32}));
  EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(MuCommonGtk::widgetOf(icon, true))),
            GTK_IMAGE_SURFACE);
  // The rich text's links, clicked by the test command.
  MuText* rich = static_cast<MuText*>(root->findElement("rich"));
  EXPECT_TRUE(rich->runCommand("click", "1"));
  EXPECT_FALSE(rich->runCommand("click", "2"));
  EXPECT_EQ(links.got, std::vector<std::string>{"https://example.com/faq"});
}
