// The address book's list element on the headless peers: its sizes over
// "ppmm" and "TextSizeFactor", selection, the connect-to row, the
// notifications, the maker's empty slot and the drawn rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFonts.h"
#include "TestLocales.h"
#include "TestRecords.h"
#include "ThemePixels.h"
#include "ab/mui/BeSboxList.h"
#include "mui/MuLayout.h"
#include "mui/Mui.h"
#include "muimisc/ControlDrawing.h"
#include "muimisc/MuimiscFactories.h"
#include "plat/DisplayParams.h"
#include "plat/Exception.h"

using namespace ab;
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
