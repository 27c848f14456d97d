// The address book's list element on the headless peers: its sizes over
// "ppmm" and "TextSizeFactor", selection, the connect-to row, the
// notifications, the maker's empty slot and the drawn rows with their
// records' previews.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestFonts.h"
#include "TestLocales.h"
#include "TestRecords.h"
#include "ThemePixels.h"
#include "ab/mui/BeSboxList.h"
#include "cmisc/Thumb.h"
#include "mui/MuLayout.h"
#include "mui/Mui.h"
#include "muimisc/ControlDrawing.h"
#include "muimisc/MuimiscFactories.h"
#include "plat/ConfigParameter.h"
#include "plat/DisplayParams.h"
#include "plat/Exception.h"

using namespace ab;
using abmuitest::preview;
using abmuitest::record;
using muimisctest::themePixel;
using qvutil::MouseEvent;

namespace {

struct Events : mui::MuObserver {
  std::vector<std::string> heard;
  void notify(mui::MuElement* source, uint32_t kind) override {
    heard.push_back((kind == mui::kEventChanged ? "changed " : "activated ") +
                    std::to_string(static_cast<BeSboxList*>(source)->selected()));
  }
};

class BeSboxListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::useTestFonts();
    muimisc::installHeadlessFactories();
    installHeadlessFactories();
    root.reset(mui::muLayoutFactory(nullptr, "root", mui::MuLayout::kVertical).release());
  }
  BeSboxListHeadless* make(BeSboxList::Rows rows) {
    auto* l = static_cast<BeSboxListHeadless*>(BeSboxList::create(root.get(), "sbox", rows));
    l->setObserver(&events, true);
    return l;
  }
  static BeSboxList::Rows three() {
    return {record("Office", "office.example", "ann"), record(nullptr, "10.0.0.7", nullptr),
            record("Lab", "lab.example", nullptr)};
  }
  Events events;
  std::unique_ptr<mui::MuLayout> root;
};

// Sets a parameter for one scope.
struct Param {
  Param(plat::IntParameter& p, const char* value) : param(p) { EXPECT_TRUE(p.setParam(value, 10)); }
  ~Param() { param.unset(10); }
  plat::IntParameter& param;
};

// Near one of the previews' colours, as JPEG keeps them, or none of them.
const char* colourName(uint32_t pixel) {
  const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
  auto near = [](int v, int want) { return std::abs(v - want) < 40; };
  if (near(r, 255) && near(g, 0) && near(b, 0)) return "red";
  if (near(r, 0) && near(g, 255) && near(b, 0)) return "green";
  if (near(r, 255) && near(g, 255) && near(b, 0)) return "yellow";
  return "other";
}

}  // namespace

TEST_F(BeSboxListTest, SizesAreEighthsOfAMillimetreWithHalvesRoundedAwayFromZero) {
  BeSboxList* l = make(three());
  struct Case {
    const char* ppmm;
    const char* factor;
    int32_t rowHeight, width;
  } cases[] = {
      {"4", "100", 36, 41 + 80},   // u(82) 41; 160 at 100 %
      {"4", "115", 36, 41 + 92},   // 184 units: 92
      {"3", "115", 28, 31 + 69},   // u(24) 9, u(40) 15, u(4) 1.5 to 2 twice; 30.75 and 69
      {"5", "133", 46, 51 + 133},  // u(4) 2.5 to 3; u(82) 51.25; 212 units: 132.5 to 133
      {"1", "100", 10, 10 + 20},   // u(24) 3, u(40) 5, u(4) 0.5 to 1 twice; u(82) 10.25
  };
  for (const Case& c : cases) {
    Param p(plat::ppmm, c.ppmm), f(plat::textSizeFactor, c.factor);
    EXPECT_EQ(BeSboxList::rowHeight(), c.rowHeight) << c.ppmm << " " << c.factor;
    EXPECT_EQ(l->textHeight(0), 3 * c.rowHeight) << c.ppmm << " " << c.factor;
    EXPECT_EQ(l->textWidth(0), c.width) << c.ppmm << " " << c.factor;
  }
}

TEST_F(BeSboxListTest, SelectionIsClampedAndReported) {
  BeSboxList* l = make(three());
  struct Case {
    int32_t asked, selected;
  } cases[] = {{10, 2}, {1, 1}, {-4, -1}, {0, 0}, {3, 2}};
  for (const Case& c : cases) {
    events.heard.clear();
    l->select(c.asked);
    EXPECT_EQ(l->selected(), c.selected) << c.asked;
    EXPECT_EQ(events.heard, std::vector<std::string>{"changed " + std::to_string(c.selected)});
  }
  EXPECT_NE(std::string(l->describe().get()).find("element List\nvalue 2\n"), std::string::npos);
  // Moving the pointer selects; pressing selects and activates.
  events.heard.clear();
  l->setSize({300, 200});
  EXPECT_TRUE(l->mouseEvent({MouseEvent::kMoved, 10, BeSboxList::rowHeight() + 1}));
  EXPECT_TRUE(l->mouseEvent({MouseEvent::kPressed, 10, 1}));
  EXPECT_FALSE(l->mouseEvent({MouseEvent::kClicked, 10, 1}));
  EXPECT_EQ(events.heard, (std::vector<std::string>{"changed 1", "changed 0", "activated 0"}));
}

TEST_F(BeSboxListTest, AnEmptyListHasNoHeightNoSelectionAndActivatesNothing) {
  BeSboxList* l = make({});
  EXPECT_EQ(l->textHeight(0), 0);
  EXPECT_EQ(l->selected(), -1);
  EXPECT_NE(std::string(l->describe().get()).find("element List\nvalue -1\n"), std::string::npos);
  EXPECT_TRUE(l->mouseEvent({MouseEvent::kPressed, 5, 5}));
  EXPECT_EQ(events.heard, std::vector<std::string>{});
  EXPECT_STREQ(l->typeName(), "besboxlist");
}

TEST_F(BeSboxListTest, TheConnectToRowShowsTheAddressOnOneLine) {
  loctest::LocaleParamScope english{"en"};
  BeSboxList* l = make(three());
  EXPECT_EQ(l->firstLine(0), "Office");
  EXPECT_EQ(l->secondLine(0), "office.example | ann");
  EXPECT_EQ(l->secondLine(1), "10.0.0.7");
  l->setConnectRowHidden(false);
  EXPECT_EQ(l->firstLine(0), "Rezuroz to address or hostname \"Office\"");
  EXPECT_EQ(l->secondLine(0), "");
  EXPECT_EQ(l->firstLine(1), "10.0.0.7") << "the host when there is no name";
}

TEST_F(BeSboxListTest, AMissingMakerIsAnExceptionThatSaysSo) {
  BeSboxListFactory saved = beSboxListFactory;
  beSboxListFactory = nullptr;
  try {
    BeSboxList::create(root.get(), "sbox", three());
    ADD_FAILURE() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_NE(std::string(e.msg()).find("beSboxListFactory"), std::string::npos) << e.msg();
  }
  beSboxListFactory = saved;
}

TEST_F(BeSboxListTest, TheSelectedRowIsFilledInTheSelectedColours) {
  BeSboxListHeadless* l = make(three());
  l->setSize({300, 3 * BeSboxList::rowHeight()});
  l->select(1);
  muimisc::ControlImage img = l->render();
  int32_t h = BeSboxList::rowHeight();
  EXPECT_EQ(img.pixel(299, h + 2), themePixel("selectedBg"));
  EXPECT_EQ(img.pixel(299, 2), themePixel("contentBg"));
  int inked = 0;
  for (int y = 2 * h; y < 3 * h; ++y)
    for (int x = mui::unitsToPixels(90); x < 250; ++x)
      inked += img.pixel(x, y) != themePixel("contentBg");
  EXPECT_GT(inked, 30) << "the third row's texts";
}

TEST_F(BeSboxListTest, RecordsShowTheirPreviewsWholeAndTheMonitorWithoutOne) {
  BeSboxList::Rows rows = three();
  rows[0]->setThumbnail(preview(160, 40, {255, 0, 0, 255}));  // wide
  rows[2]->setThumbnail(preview(40, 160, {0, 255, 0, 255}));  // tall
  BeSboxListHeadless* l = make(rows);
  const int32_t h = BeSboxList::rowHeight(), iconWidth = mui::unitsToPixels(82);
  l->setSize({300, 3 * h});
  const uint32_t bg = themePixel("contentBg");
  struct Probe {
    int32_t row;
    int x, y;  // from the icon place's top left; -1: its middle
    const char* seen;
  };
  auto check = [&](const std::vector<Probe>& probes) {
    muimisc::ControlImage img = l->render();
    for (const Probe& p : probes) {
      const int x = p.x < 0 ? iconWidth / 2 : p.x, y = p.row * h + (p.y < 0 ? h / 2 : p.y);
      SCOPED_TRACE("row " + std::to_string(p.row) + " at " + std::to_string(x) + "," +
                   std::to_string(y));
      const uint32_t pixel = img.pixel(x, y);
      if (!std::strcmp(p.seen, "background"))
        EXPECT_EQ(pixel, bg);
      else
        EXPECT_STREQ(colourName(pixel), p.seen);
    }
    // The monitor of the record without a preview.
    int inked = 0;
    for (int y = h; y < 2 * h; ++y)
      for (int x = 0; x < iconWidth; ++x) inked += img.pixel(x, y) != bg;
    EXPECT_GT(inked, 50) << "the second row's monitor";
  };
  // The wide preview leaves the top of its place free, the tall one its left.
  check({{0, -1, -1, "red"},
         {0, -1, 3, "background"},
         {1, -1, -1, "other"},
         {2, -1, -1, "green"},
         {2, 3, -1, "background"}});

  // A new picture is decoded again; one that cannot be shows the monitor.
  rows[0]->setThumbnail(preview(160, 40, {255, 255, 0, 255}));
  plat::MBuf bad = preview(40, 160, {0, 255, 0, 255});
  bad.resize(12);
  rows[2]->setThumbnail(bad);
  check({{0, -1, -1, "yellow"}, {2, -1, -1, "other"}});

  // Hidden on this computer: the monitor for all.
  plat::BoolParameter& hide = cmisc::Thumb::hideScreenshotsParam();
  ASSERT_TRUE(hide.setParam("1", 10));
  check({{0, -1, -1, "other"}, {2, -1, -1, "other"}});
  hide.unset(10);
  check({{0, -1, -1, "yellow"}});

  // Selected, the preview lies over the selected background.
  l->select(0);
  muimisc::ControlImage img = l->render();
  EXPECT_STREQ(colourName(img.pixel(iconWidth / 2, h / 2)), "yellow");
  EXPECT_EQ(img.pixel(iconWidth / 2, 2), themePixel("selectedBg"));
}
