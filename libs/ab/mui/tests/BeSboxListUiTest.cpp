// The address book's list element on GTK, on an X server of its own with
// openbox, in a code-built dialog: the pointer selects the row under it, a
// press activates it, and the list is shot in both themes with its
// connect-to row and a record's preview.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "ScreenPoint.h"
#include "ShownWindow.h"
#include "TestLocales.h"
#include "TestRecords.h"
#include "ab/mui/BeSboxList.h"
#include "ab/mui/gtk/BeSboxListGtk.h"
#include "mui/MuDialog.h"
#include "mui/MuLayout.h"
#include "mui/gtk/MuCommonGtk.h"
#include "muimisc/gtk/ControlsGtk.h"

using namespace ab;
using abmuitest::record;
using muimisctest::onScreen;
using muitest::displayName;
using muitest::settle;
using muitest::showActive;
using muitest::xdotool;
using muitest::xidOf;

namespace {

struct Activations : mui::MuObserver {
  std::vector<int32_t> activated;
  void notify(mui::MuElement* source, uint32_t kind) override {
    if (kind == mui::kEventActivated)
      activated.push_back(static_cast<BeSboxList*>(source)->selected());
  }
};

struct ListDialog {
  ListDialog() {
    dialog = mui::MuDialog::create("records", "Computers", {380, 260}, mui::MuDialog::kFixedSize,
                                   nullptr, nullptr);
    page = mui::MuLayout::create(dialog.get(), "page", mui::MuLayout::kVertical);
    list = BeSboxList::create(
        page, "sbox",
        {record("pc.example", "pc.example", nullptr), record("Office", "office.example", "ann"),
         record(nullptr, "10.0.0.7", nullptr), record("Lab", "lab.example", "build")});
    // A desktop's preview beside the monitors of records without one.
    list->rows()[1]->setThumbnail(
        abmuitest::preview(160, 100, {0, 150, 110, 255}, {245, 245, 245, 255}));
    list->setObserver(&activations, true);
    dialog->layout();
  }
  GtkWidget* widget() { return static_cast<BeSboxListGtk*>(list)->view().widget(); }
  std::string rowPoint(int32_t row) {
    return onScreen(widget(), 60, row * BeSboxList::rowHeight() + BeSboxList::rowHeight() / 2);
  }
  Activations activations;
  std::unique_ptr<mui::MuDialog> dialog;
  mui::MuLayout* page = nullptr;
  BeSboxList* list = nullptr;
};

class BeSboxListUi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(muitest::dialogDisplay()) << "no X server for the test";
    muitest::dialogLoop();
    muimisc::installGtkFactories();
    installGtkFactories();
  }
};

}  // namespace

TEST_F(BeSboxListUi, ThePointerSelectsAndAPressActivates) {
  ListDialog d;
  d.dialog->setShown(true);
  ASSERT_TRUE(showActive(d.dialog.get()));
  settle(300);
  ASSERT_TRUE(xdotool("mousemove --sync " + d.rowPoint(2)));
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.list->selected() == 2; }, 10000))
      << "moving over row 2 never selected it (selected " << d.list->selected() << ")";
  ASSERT_TRUE(xdotool("mousemove --sync " + d.rowPoint(1) + " click 1"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !d.activations.activated.empty(); }, 10000))
      << "a press on row 1 never activated it";
  EXPECT_EQ(d.activations.activated, std::vector<int32_t>{1});
  EXPECT_NE(std::string(d.list->describe().get()).find("value 1\n"), std::string::npos);
}

TEST_F(BeSboxListUi, TheListInBothThemes) {
  loctest::LocaleParamScope english{"en"};
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
    ListDialog d;
    d.list->setConnectRowHidden(false);
    d.list->select(1);
    d.dialog->setShown(true);
    ASSERT_TRUE(showActive(d.dialog.get()));
    settle(300);
    EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(d.dialog.get())), 0);
    EXPECT_TRUE(uitest::saveWindowPng(
        displayName(), xidOf(d.dialog.get()),
        std::string(QTM_SCREENSHOT_DIR) + "/ab-besboxlist-" + (dark ? "dark" : "light") + ".png"));
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}
