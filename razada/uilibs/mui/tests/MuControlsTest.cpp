// Statics, rich texts, label pairs, check boxes, choices and edits on the
// headless peers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mui/MuCheck.h"
#include "mui/MuChoice.h"
#include "mui/MuEdit.h"
#include "mui/MuImage.h"
#include "mui/MuLayout.h"
#include "mui/MuStatic.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "rfb/ManagedPixelBuffer.h"
#include "ui/StatusImages.h"

using namespace mui;

namespace {

// Counts the events that reach the root, by kind.
struct Events : MuObserver {
  std::vector<std::pair<MuElement*, uint32_t>> seen;
  void notify(MuElement* source, uint32_t kind) override { seen.emplace_back(source, kind); }
  int count(MuElement* source, uint32_t kind) const {
    int n = 0;
    for (auto& [s, k] : seen) n += (s == source && k == kind);
    return n;
  }
};

struct Links : plat::Markup::LinkCallback {
  std::vector<std::string> clicked;
  void onLink(const char* url) override { clicked.emplace_back(url); }
};

bool has(const plat::DString& text, const char* part) {
  return std::string(text.c_str()).find(part) != std::string::npos;
}

class MuControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installHeadlessFactories();
    root.reset(muLayoutFactory(nullptr, "root", MuLayout::kVertical).release());
    root->setObserver(&events, true);
  }
  std::unique_ptr<MuLayout> root;
  Events events;
};

}  // namespace

TEST_F(MuControlsTest, StaticsAnswerBoldByTypeAndSetText) {
  struct Case {
    const char* name;
    uint32_t type;
    int setBold;  // -1: no setText
    const char* want;
  } cases[] = {
      {"heading is bold by itself", MuStatic::kHeading, -1, "type Heading\nbold 1\n"},
      {"text is not", MuStatic::kText, -1, "type Text\nbold 0\n"},
      {"text made bold", MuStatic::kText, 1, "type Text\nbold 1\n"},
      {"bold false leaves the heading bold", MuStatic::kHeading, 0, "type Heading\nbold 1\n"},
      {"detail", MuStatic::kDetail, 0, "type Detail\nbold 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MuStatic* s = MuStatic::create(root.get(), c.name, "Some text", c.type);
    if (c.setBold >= 0) s->setText("Other text", c.setBold == 1, false);
    EXPECT_TRUE(has(s->describe(), c.want)) << s->describe().c_str();
  }
  MuStatic* detail = MuStatic::create(root.get(), "d", "x", MuStatic::kDetail);
  MuStatic* heading = MuStatic::create(root.get(), "h", "x", MuStatic::kHeading);
  EXPECT_EQ(detail->ownStyle().size, 110);
  EXPECT_EQ(heading->ownStyle().size, 140);
  EXPECT_GT(heading->textHeight(1000), detail->textHeight(1000));
}

TEST_F(MuControlsTest, StaticShowsItsStyleColourOnlyWhileEnabled) {
  MuStatic* plain = MuStatic::create(root.get(), "plain", "x", MuStatic::kText);
  MuStatic* tinted = MuStatic::create(root.get(), "tinted", "x", MuStatic::kText);
  tinted->setTextColour("helpText");
  EXPECT_STREQ(plain->shownColour(), "contentText");
  EXPECT_STREQ(tinted->shownColour(), "helpText");
  tinted->setLocked(true);
  EXPECT_STREQ(tinted->shownColour(), "disabledText");
  tinted->setLocked(false);
  tinted->setEnabled(false);
  EXPECT_STREQ(tinted->shownColour(), "disabledText");
}

TEST_F(MuControlsTest, StaticWrapsUnlessItTruncates) {
  const char* text = "a long text that cannot stand on one short line of a dialog";
  MuStatic* s = MuStatic::create(root.get(), "s", text, MuStatic::kText);
  int32_t oneLine = s->textHeight(100000);
  EXPECT_GT(s->textHeight(80), oneLine);
  s->setText(text, false, true);
  EXPECT_EQ(s->textHeight(80), oneLine);
}

TEST_F(MuControlsTest, LabelPairWidthsSetModesAndSpacing) {
  MuLabelPair pair(root.get(), "pair", "Name:", "value");
  MuLayout* row = pair.row();
  EXPECT_EQ(row->childMode(0), MuLayout::kNatural);
  EXPECT_EQ(row->childMode(1), MuLayout::kStretch);
  struct Case {
    int32_t label, item;
    uint32_t labelMode;
    int32_t labelSize;
    uint32_t itemMode;
    int32_t itemSize;
    int32_t spacing;
  } cases[] = {
      {120, -1, MuLayout::kFixed, 120, MuLayout::kStretch, 1, 0},
      {0, 0, MuLayout::kNatural, 1, MuLayout::kNatural, 1, Mui::metricPixels(kMetricLabelGap)},
      {-2, 80, MuLayout::kStretch, 2, MuLayout::kFixed, 80, Mui::metricPixels(kMetricLabelGap)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.label << "," << c.item);
    pair.setWidths(c.label, c.item);
    EXPECT_EQ(row->childMode(0), c.labelMode);
    EXPECT_EQ(row->childSize(0), c.labelSize);
    EXPECT_EQ(row->childMode(1), c.itemMode);
    EXPECT_EQ(row->childSize(1), c.itemSize);
    EXPECT_EQ(row->spacing, c.spacing);
  }
  pair.setWidths(120, -1);
  row->setSize({400, 40});
  EXPECT_EQ(pair.label()->size().width, 120);
  EXPECT_EQ(pair.item()->position().x, 120);
  EXPECT_EQ(pair.item()->size().width, 280);
  EXPECT_STREQ(pair.label()->path().c_str(), "pair.label");
}

TEST_F(MuControlsTest, RichTextListsItsLinksAndClicksThemByIndex) {
  Links links;
  MuText* t = MuText::create(root.get(), "t", "plain", &links, false);
  EXPECT_FALSE(t->isSelectable());
  t->setText(
      "See <a href=\"https://one.example/\">one</a> and <a href=\"https://two.example/\">two</a>.");
  EXPECT_TRUE(t->isSelectable());
  EXPECT_TRUE(has(t->describe(), "element Text\n0 https://one.example/\n1 https://two.example/\n"))
      << t->describe().c_str();
  struct Case {
    const char* arg;
    bool ok;
  } cases[] = {{"1", true}, {"0", true}, {"2", false}, {"-1", false}, {"x", false}};
  for (const Case& c : cases) EXPECT_EQ(t->runCommand("click", c.arg), c.ok) << c.arg;
  EXPECT_EQ(links.clicked,
            (std::vector<std::string>{"https://two.example/", "https://one.example/"}));
  MuText* without = MuText::create(root.get(), "w", "x", nullptr, true);
  without->setText("<a href=\"https://one.example/\">one</a>");
  EXPECT_FALSE(without->runCommand("click", "0"));
  t->setText("no links now");
  EXPECT_FALSE(t->isSelectable());
  EXPECT_FALSE(t->runCommand("click", "0"));
}

TEST_F(MuControlsTest, RichTextFromPlainTextShowsMarkupLiterally) {
  MuText* t = MuText::create(root.get(), "t", "<b>reason</b> & more", nullptr, true);
  EXPECT_STREQ(plat::Markup::Stripper(t->label()).c_str(), "<b>reason</b> & more");
  MuText* b = MuText::createBold(root.get(), "b", "<i>x</i>");
  EXPECT_STREQ(plat::Markup::Stripper(b->label()).c_str(), "<i>x</i>");
  EXPECT_STREQ(b->label(), "<b>&lt;i&gt;x&lt;/i&gt;</b>");
  MuText* r = MuText::createRightAligned(root.get(), "r", "1 < 2");
  EXPECT_STREQ(plat::Markup::Stripper(r->label()).c_str(), "1 < 2");
}

TEST_F(MuControlsTest, RadioGroupTurnsPartnersOffOnAUserClickOnly) {
  auto* a = static_cast<MuCheckHeadless*>(
      MuCheck::create(root.get(), "a", "A", MuCheck::kRadio, nullptr, nullptr));
  auto* b = static_cast<MuCheckHeadless*>(
      MuCheck::create(root.get(), "b", "B", MuCheck::kRadio, a, nullptr));
  auto* c = static_cast<MuCheckHeadless*>(
      MuCheck::create(root.get(), "c", "C", MuCheck::kRadio, b, nullptr));
  ASSERT_NE(a->group(), nullptr);
  EXPECT_EQ(a->group(), c->group());
  EXPECT_EQ(a->group()->members().size(), 3u);
  a->setValue(true);
  c->userClick();
  EXPECT_EQ(events.seen.size(), 1u);
  EXPECT_EQ(events.count(c, 0), 1);
  EXPECT_EQ((std::vector<bool>{a->value(), b->value(), c->value()}),
            (std::vector<bool>{false, false, true}));
  // From code: no event, no partner changes.
  b->setValue(true);
  EXPECT_TRUE(c->value());
  EXPECT_EQ(events.seen.size(), 1u);
  EXPECT_TRUE(b->runCommand("click", "1"));
  EXPECT_EQ((std::vector<bool>{a->value(), b->value(), c->value()}),
            (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(has(b->describe(), "element Check\ntype Radio\nvalue 1\nindeterminate 0\n"));
  // The group goes with its last member, once (the sanitizer sees a second delete).
  MuCheck::Group* group = a->group();
  root->removeChild(a);
  root->removeChild(c);
  EXPECT_EQ(group->members(), std::vector<MuCheck*>{b});
  root->removeChild(b);
  // A radio button whose partner has no group has none either.
  MuCheck* box = MuCheck::create(root.get(), "box", "Box", MuCheck::kNormal, nullptr, nullptr);
  MuCheck* lone = MuCheck::create(root.get(), "lone", "L", MuCheck::kRadio, box, nullptr);
  EXPECT_EQ(box->group(), nullptr);
  EXPECT_EQ(lone->group(), nullptr);
}

TEST_F(MuControlsTest, IndeterminateCheckBoxIsLeftForGoodByAClick) {
  auto* box = static_cast<MuCheckHeadless*>(
      MuCheck::create(root.get(), "box", "Mixed", MuCheck::kNormal, nullptr, "x"));
  EXPECT_EQ(box->stateImageName(), "off-x");
  box->setIndeterminate();
  EXPECT_FALSE(box->value());
  EXPECT_TRUE(box->isIndeterminate());
  EXPECT_EQ(box->stateImageName(), "ind-x");
  EXPECT_TRUE(has(box->describe(), "type Normal\nvalue 0\nindeterminate 1\n"));
  box->userClick();
  EXPECT_FALSE(box->isIndeterminate());
  EXPECT_TRUE(box->value());
  EXPECT_EQ(box->stateImageName(), "on-x");
  box->userClick();
  EXPECT_FALSE(box->isIndeterminate());
  EXPECT_FALSE(box->value());
  EXPECT_EQ(events.count(box, 0), 2);
  box->setShown(false);
  EXPECT_FALSE(box->runCommand("click", "1"));
  MuCheck* plain = MuCheck::create(root.get(), "plain", "P", MuCheck::kNormal, nullptr, nullptr);
  EXPECT_EQ(static_cast<MuCheckHeadless*>(plain)->stateImageName(), "");
}

TEST_F(MuControlsTest, ChoiceKeepsIdsThroughRemovals) {
  for (uint32_t flags : {0u, MuChoice::kEditable}) {
    SCOPED_TRACE(flags);
    MuChoice* c = MuChoice::create(root.get(), "c", "Pick:", flags);
    EXPECT_EQ(c->addItem(10, "a"), 0);
    EXPECT_EQ(c->addItem(20, "b"), 1);
    EXPECT_EQ(c->addItem(30, "c"), 2);
    c->setValue(20);
    EXPECT_EQ(c->value(), 20);
    EXPECT_EQ(c->text(), "b");
    c->removeItem(10);
    c->removeItem(99);
    c->setValue(30);
    EXPECT_EQ(c->value(), 30);
    EXPECT_EQ(c->text(), "c");
    EXPECT_EQ(c->count(), 2);
    EXPECT_STREQ(c->describeItems().c_str(), "20:b\n30:c\n");
    c->setValue(77);
    EXPECT_EQ(c->value(), -1);
    EXPECT_EQ(c->text(), "");
    // An id used again moves to the new item; the older one keeps no id.
    c->addItem(20, "b2");
    EXPECT_STREQ(c->describeItems().c_str(), "30:c\n20:b2\n");
    c->setValue(20);
    EXPECT_EQ(c->text(), "b2");
    c->removeAllItems();
    EXPECT_EQ(c->count(), 0);
    EXPECT_EQ(c->value(), -1);
    root->removeChild(c);
  }
}

TEST_F(MuControlsTest, ChoiceFlagsAndTestCommands) {
  EXPECT_TRUE(MuChoice::create(root.get(), "e", nullptr, MuChoice::kEditable)->isCombo());
  EXPECT_FALSE(MuChoice::create(root.get(), "p", nullptr, MuChoice::kCompletes)->isCombo());
  MuChoice* c = MuChoice::create(root.get(), "c", nullptr, 0);
  c->addItem(10, "a");
  c->addItem(20, "b");
  EXPECT_TRUE(c->runCommand("select", "20"));
  EXPECT_EQ(c->value(), 20);
  EXPECT_EQ(events.count(c, 0), 1);
  EXPECT_TRUE(has(c->describe(), "element Choice\nvalue 20\nvaluestr b\n"));
  EXPECT_TRUE(c->runCommand("click", nullptr));
  EXPECT_EQ(events.count(c, 1), 1);
  c->setShown(false);
  EXPECT_FALSE(c->runCommand("click", nullptr));
  c->setShown(true);
  c->setEnabled(false);
  EXPECT_FALSE(c->runCommand("select", "10"));
  EXPECT_EQ(c->value(), 20);
  static_cast<MuChoiceHeadless*>(root->findElement("e"))->setText("typed");
  EXPECT_EQ(static_cast<MuChoice*>(root->findElement("e"))->text(), "typed");
}

TEST(MuEditFilter, NumericFilterAcceptsWholeNumbersInRange) {
  struct Case {
    int32_t min, max;
    const char* text;
    bool ok;
  } cases[] = {
      {1, 65535, "", true},    {1, 65535, "1", true},      {1, 65535, "65535", true},
      {1, 65535, "+5", true},  {1, 65535, " 5", true},     {1, 65535, "-", false},
      {1, 65535, "0", false},  {1, 65535, "65536", false}, {1, 65535, "007", false},
      {1, 65535, "1a", false}, {1, 65535, "5 ", false},    {1, 65535, "99999999999", false},
      {-10, 10, "-", true},    {-10, 10, "-5", true},      {-10, 10, "0", true},
      {-10, 10, "-0", false},  {-10, 10, "-011", false},   {-10, 10, "-11", false},
      {-10, 10, "10", true},   {-10, 10, "+0", true},
  };
  for (const Case& c : cases) {
    MuEdit::NumericFilter f(c.min, c.max);
    EXPECT_EQ(f.accept(nullptr, c.text, 0), c.ok)
        << c.min << ".." << c.max << " \"" << c.text << "\"";
  }
}

TEST_F(MuControlsTest, EditFilterChecksEveryUserEdit) {
  auto* e =
      static_cast<MuEditHeadless*>(MuEdit::create(root.get(), "port", "Port:", MuEdit::kText, 0));
  MuEdit::NumericFilter ports(1, 65535);
  e->setFilter(&ports);
  for (const char* key : {"8", "0", "x", "8", "0"}) e->userInput(key, uint16_t(*key));
  EXPECT_STREQ(e->text(), "8080");
  EXPECT_FALSE(e->userInput("0", '0'));  // 80800
  EXPECT_EQ(events.count(e, 0), 4);
  // Pasted: tabs and line feeds go, the insertion point ends after them.
  auto* name =
      static_cast<MuEditHeadless*>(MuEdit::create(root.get(), "n", nullptr, MuEdit::kText, 0));
  EXPECT_TRUE(name->userInput("a\tb\nc", 0));
  EXPECT_STREQ(name->text(), "abc");
  int32_t length = 0;
  EXPECT_EQ(name->selection(&length), 3);
  // A paste of only a tab changes nothing and is refused.
  EXPECT_FALSE(name->userInput("\t", 0));
  // Multi-line edits keep them.
  auto* notes =
      static_cast<MuEditHeadless*>(MuEdit::create(root.get(), "m", nullptr, MuEdit::kMultiline, 0));
  EXPECT_TRUE(notes->userInput("a\tb", 0));
  EXPECT_STREQ(notes->text(), "a\tb");
}

TEST_F(MuControlsTest, MultilineEditTakesShiftReturnOnly) {
  auto* notes =
      static_cast<MuEditHeadless*>(MuEdit::create(root.get(), "m", nullptr, MuEdit::kMultiline, 0));
  notes->setText("ab");
  notes->setSelection(1, 0);
  EXPECT_FALSE(notes->handleActionKey(0, false));
  EXPECT_FALSE(notes->handleActionKey(1, true));
  EXPECT_TRUE(notes->handleActionKey(0, true));
  EXPECT_STREQ(notes->text(), "a\nb");
  EXPECT_EQ(events.count(notes, 0), 1);
  MuEdit* line = MuEdit::create(root.get(), "l", nullptr, MuEdit::kText, 0);
  EXPECT_FALSE(line->handleActionKey(0, true));
}

TEST_F(MuControlsTest, EditSelectionsAreWholeCharactersInBytes) {
  MuEdit* e = MuEdit::create(root.get(), "e", nullptr, MuEdit::kText, 0);
  e->setText("\xc3\xa9t\xc3\xa9");  // "été": 5 bytes
  struct Case {
    int32_t start, length;
    int32_t wantStart, wantLength;
  } cases[] = {
      {-1, 0, 5, 0},  // the end
      {1, -1, 2, 3},  // from the second character to the end
      {0, 2, 0, 2},   // one two-byte character
      {0, 1, 0, 2},   // half of it takes all of it
      {3, 1, 3, 2},  {9, 4, 5, 0},
  };
  for (const Case& c : cases) {
    e->setSelection(c.start, c.length);
    int32_t length = -7;
    EXPECT_EQ(e->selection(&length), c.wantStart) << c.start << "," << c.length;
    EXPECT_EQ(length, c.wantLength) << c.start << "," << c.length;
  }
}

TEST_F(MuControlsTest, PasswordEditHidesItsTextAndHandsItOutInAWipedBuffer) {
  MuEdit* p = MuEdit::create(root.get(), "p", "Password:", MuEdit::kPassword, 0);
  p->setText("s3cret");
  EXPECT_TRUE(has(p->describe(), "element Edit\ntype Password\nvalue <hidden>\n"));
  EXPECT_FALSE(has(p->describe(), "s3cret"));
  plat::MBuf secret = p->secureText();
  EXPECT_TRUE(secret.secure());
  EXPECT_STREQ(reinterpret_cast<const char*>(secret.data()), "s3cret");
  MuEdit* t = MuEdit::create(root.get(), "t", nullptr, MuEdit::kText, 0);
  EXPECT_TRUE(t->runCommand("settext", "hello"));
  EXPECT_TRUE(has(t->describe(), "type Text\nvalue hello\n"));
  t->setLocked(true);
  EXPECT_FALSE(t->runCommand("settext", "other"));
  EXPECT_STREQ(t->text(), "hello");
  EXPECT_EQ(events.count(t, 0), 1);
}

TEST_F(MuControlsTest, ImagesAnswerTheirSizeInPoints) {
  ui::registerStatusImages();
  MuImage* im = MuImage::create(root.get(), "im", nullptr, {});
  EXPECT_EQ(im->imageSize(), (Size{0, 0}));
  EXPECT_TRUE(has(im->describe(), "element Image\nvalue <unknown>\n"));
  MuImageHeadless::scale = 2;
  im->setImageSource(
      new rfb::ManagedPixelBuffer(rfb::PixelFormat::rgb888(), rfb::Rect(0, 0, 64, 32)), true);
  EXPECT_EQ(im->imageSize(), (Size{32, 16}));
  EXPECT_EQ(im->textWidth(5), 32);
  EXPECT_EQ(im->textHeight(5), 16);
  MuImageHeadless::scale = 1;
  EXPECT_EQ(im->imageSize(), (Size{64, 32}));
  // A named image replaces (and frees) the owned buffer.
  EXPECT_TRUE(im->setImage("statusInfo", {20, 20}));
  EXPECT_EQ(im->source(), nullptr);
  EXPECT_EQ(im->imageSize(), (Size{20, 20}));
  EXPECT_TRUE(has(im->describe(), "value statusInfo\n"));
  EXPECT_FALSE(im->setImage("noSuchImage", {}));
  EXPECT_EQ(im->imageSize(), (Size{0, 0}));
  // A buffer the caller keeps is not freed.
  rfb::ManagedPixelBuffer kept(rfb::PixelFormat::rgb888(), rfb::Rect(0, 0, 8, 6));
  im->setImageSource(&kept, false);
  EXPECT_EQ(im->imageSize(), (Size{8, 6}));
  im->setImageSource(nullptr, false);
}
