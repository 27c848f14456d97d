// Custom-drawn views, drag and drop between them, lists and file dialogs on
// real GTK widgets, in this process, on an X server of its own with
// openbox, driven by xdotool.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Processes.h"
#include "Screenshots.h"
#include "ShownWindow.h"
#include "UiSession.h"
#include "mui/MuDialog.h"
#include "mui/MuFileDialog.h"
#include "mui/MuLayout.h"
#include "mui/MuList.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuFileDialogGtk.h"
#include "mui/gtk/MuListGtk.h"
#include "mui/gtk/MuiGtk.h"
#include "os/AppInfo.h"
#include "ui/Colour.h"
#include "ui/gtk/CustomView.h"

using namespace mui;

namespace {

using muitest::displayName;
using muitest::settle;
using muitest::showActive;
using muitest::windowOf;
using muitest::xidOf;

// The setup behind this runs once per process and its result is kept, so each test can ask first
// and stop before it touches GTK without a display.
bool display() { return muitest::dialogDisplay(); }

// A point of a widget on the screen.
plat::Point onScreen(GtkWidget* w, int x, int y) {
  // The point goes from widget to top-level coordinates, then the origin of the top-level's GDK
  // window is added. A point that lands at 12,30 in a window whose origin is 100,50 gives 112,80.
  // The top-level must be realized, as it has no GDK window before that.
  GtkWidget* top = gtk_widget_get_toplevel(w);
  int tx = 0, ty = 0, ox = 0, oy = 0;
  gtk_widget_translate_coordinates(w, top, x, y, &tx, &ty);
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  return plat::Point(ox + tx, oy + ty);
}

// Two numbers with a space between, as xdotool's mousemove takes them: 112,80 becomes "112 80".
std::string at(plat::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

// xdotool with the loop turning, so that this process answers meanwhile.
::testing::AssertionResult drive(const std::string& args) {
  // The windows that xdotool acts on belong to this process. A plain blocking call would leave
  // their events unhandled until xdotool had ended.
  int status = uitest::runIterating("DISPLAY=" + displayName() + " xdotool " + args, 30000);
  if (status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "xdotool " << args << " ended with " << status;
}

// Stripes and a frame in whole pixels, in theme colours: the same pixels
// on the screen and headless.
void paintSwatch(cairo_t* cr, plat::Point size) {
  // Falls back to mid grey when the lookup gives no colour. With whole-number edges a rectangle
  // covers full pixels, so no antialiased edge can differ between two drawings.
  auto fill = [cr](const char* name, const char* fallback, double x, double y, double w, double h) {
    plat::Rgb c = ui::colour(name, fallback).value_or(plat::Rgb{128, 128, 128});
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
  };
  fill("contentBg", "#ffffff", 0, 0, size.x, size.y);
  // The frame is four filled bars one pixel wide. A stroked line would lie centred on its path and
  // cover half pixels.
  fill("selectedBg", "#3070d0", 0, 0, size.x, 1);
  fill("selectedBg", "#3070d0", 0, size.y - 1, size.x, 1);
  fill("selectedBg", "#3070d0", 0, 0, 1, size.y);
  fill("selectedBg", "#3070d0", size.x - 1, 0, 1, size.y);
  // The stripes start at x 10, 40, 70 and 100 and are 20 wide, so the last ends at 120. Their
  // height follows the view: 40 pixels in one that is 60 high.
  for (int i = 0; i < 4; ++i)
    fill(i % 2 ? "#e08020" : "#20a060", nullptr, 10 + i * 30, 10, 20, size.y - 20);
}

// Keeps no state and takes the size from the view, so two painters draw the same picture for views
// of equal size.
struct SwatchPainter : ui::CustomView::Callback {
  void draw(ui::CustomView& view, cairo_t* cr, const rfb::Rect&) override {
    paintSwatch(cr, view.size());
  }
};

// A custom-drawn element of a dialog: the swatch on a custom view.
class Swatch : public MuElement {
 public:
  // The view gets the painter's address, so painter_ is declared before view_: it is built first
  // and destroyed last.
  Swatch(MuContainer* parent, const char* name)
      : MuElement(parent, name, nullptr), view_(&painter_, this) {
    setPeer(std::make_unique<MuCommonGtk>(this, view_.widget()));
  }
  // The parent takes ownership; the plain pointer is read before the move, which empties s, and is
  // good only while the element lives.
  static Swatch* add(MuContainer* parent, const char* name) {
    auto s = std::make_unique<Swatch>(parent, name);
    Swatch* raw = s.get();
    parent->addChild(std::move(s));
    return raw;
  }
  // The peer wraps view_'s widget but is held by the base class, which is destroyed after the
  // members. Dropping it here lets it go while view_ still exists.
  ~Swatch() override { setPeer(nullptr); }
  // A fixed size whatever the argument; 140 leaves room for the four stripes, which end at 120.
  int32_t textWidth(int32_t) override { return 140; }
  int32_t textHeight(int32_t) override { return 60; }
  ui::CustomView& view() { return view_; }

 private:
  SwatchPainter painter_;
  ui::CustomView view_;
};

struct Events : MuObserver {
  void notify(MuElement* source, uint32_t kind) override {
    // An element without a name is recorded under an empty one, since a std::string must not be
    // built from null.
    seen.emplace_back(source->name() ? source->name() : "", kind);
  }
  int count(const char* name, uint32_t kind) const {
    int n = 0;
    for (auto& [s, k] : seen) n += (s == name && k == kind);
    return n;
  }
  std::vector<std::pair<std::string, uint32_t>> seen;
};

// A dialog with a list of three columns and a swatch under it.
struct ListDialog {
  // The factories go in before anything is created: the tests cast the list and the file dialog to
  // their GTK classes without a check.
  ListDialog() {
    installGtkFactories();
    dialog = MuDialog::create("files", "Recent files", {420, 320}, MuDialog::kFixedSize, nullptr,
                              nullptr);
    dialog->setObserver(&events, true);
    MuLayout* column = MuLayout::create(dialog.get(), "body", MuLayout::kVertical);
    // The list takes the height that is left over (stretch, below), and the swatch under it keeps
    // its own.
    list = MuList::create(column, "list", MuList::kHeaders | MuList::kKeepSelection, nullptr);
    list->addColumn(1, MuList::kImage, nullptr, 0);
    list->addColumn(2, MuList::kText, "Name", -1);
    list->addColumn(3, MuList::kText, "Size", 80);
    const char* rows[][2] = {{"notes.txt", "2 KB"},
                             {"screenshot.png", "340 KB"},
                             {"session-info.txt", "1 KB"},
                             {"report for the quarter.pdf", "1.2 MB"}};
    for (auto& r : rows) list->insertRow(-1, {"qtmconnect", r[0], r[1]});
    column->setChildMode(list, MuLayout::kStretch, 1);
    swatch = Swatch::add(column, "swatch");
    // The first row starts out selected, so a click on another row is a real change. The observer
    // is already set here, and the double-click test counts a single event of kind 0, so this call
    // must not add one.
    list->setValue(0);
  }
  std::unique_ptr<MuDialog> dialog;
  // list and swatch point into the dialog's tree, which owns them.
  MuList* list;
  Swatch* swatch;
  Events events;
};

}  // namespace

// Each theme gets a fresh dialog. Its swatch is read back from the X server and compared pixel by
// pixel with the same drawing made without a window.
TEST(ViewsListsFilesUi, ADialogWithAListAndACustomViewInBothThemes) {
  ASSERT_TRUE(display()) << "no X server for the test";
  // Called for its effect: the first call makes the static loop, here ahead of any dialog.
  muitest::dialogLoop();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // The setting belongs to the whole process, so it is changed before the dialog is built and
    // put back to light after the loop for the tests that follow.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    settle(300);
    ListDialog d;
    ASSERT_TRUE(showActive(d.dialog.get()));
    EXPECT_GT(uitest::waitForDrawing(displayName(), xidOf(d.dialog.get())), 0);
    EXPECT_TRUE(uitest::saveWindowPng(
        displayName(), xidOf(d.dialog.get()),
        std::string(QTM_SCREENSHOT_DIR) + "/mui-list-view-" + (dark ? "dark" : "light") + ".png"));
    // The custom view on the screen has the pixels it draws headless.
    ui::CustomView& view = d.swatch->view();
    plat::Point size = view.size();
    // An empty view would have no pixels to compare and would pass with zero differences.
    ASSERT_GT(size.x, 10);
    SwatchPainter painter;
    ui::CustomView headless(&painter, nullptr, nullptr, nullptr, true);
    headless.setSize(size);
    ui::SurfaceImage image = headless.render();
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(uitest::grabWindow(displayName(), xidOf(d.dialog.get()), pixels, w, h));
    int ox = 0, oy = 0;
    // The grabbed pixels start at the window's corner, so the view's offset in the window is
    // needed to find its part of them.
    gtk_widget_translate_coordinates(view.widget(), GTK_WIDGET(windowOf(d.dialog.get())), 0, 0, &ox,
                                     &oy);
    // The view must lie wholly inside the grabbed picture, or the index below would run past a row
    // or the end of the vector.
    ASSERT_LE(ox + size.x, w);
    ASSERT_LE(oy + size.y, h);
    cairo_surface_t* s = image.surface();
    int differing = 0;
    for (int y = 0; y < size.y; ++y) {
      // Cairo may pad its rows, so each is found by the stride in bytes. The grabbed picture is
      // packed, w pixels to a row.
      auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                    y * cairo_image_surface_get_stride(s));
      // Only the low 24 bits, the colour, are compared; the top byte is masked off on both sides.
      // With w 420 and the view at 12,200, its pixel 3,2 is number 202 * 420 + 15 = 84855.
      for (int x = 0; x < size.x; ++x)
        differing += (row[x] & 0xffffff) != (pixels[size_t(oy + y) * w + ox + x] & 0xffffff);
    }
    EXPECT_EQ(differing, 0) << "pixels of the view at " << ox << "," << oy << " differ";
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

TEST(ViewsListsFilesUi, ADoubleClickOnARowSelectsItAndSendsEventTwo) {
  ASSERT_TRUE(display()) << "no X server for the test";
  muitest::dialogLoop();
  ListDialog d;
  ASSERT_TRUE(showActive(d.dialog.get()));
  GtkTreeView* table = static_cast<MuListGtk*>(d.list)->table();
  GdkRectangle cell;
  // Row 2 is the third, as paths count from 0; the -1 ends the argument list and is no index.
  GtkTreePath* path = gtk_tree_path_new_from_indices(2, -1);
  gtk_tree_view_get_cell_area(table, path, gtk_tree_view_get_column(table, 1), &cell);
  gtk_tree_path_free(path);
  int wx = 0, wy = 0;
  // The cell area is given in the coordinates of the tree's inner window, which leaves out the
  // column headers. Without this step the click would land too high by the height of the headers.
  gtk_tree_view_convert_bin_window_to_widget_coords(table, cell.x + 10, cell.y + cell.height / 2,
                                                    &wx, &wy);
  plat::Point p = onScreen(GTK_WIDGET(table), wx, wy);
  // One move and then two clicks 60 ms apart at the same point, well within GTK's default
  // double-click time of 400 ms.
  ASSERT_TRUE(drive("mousemove --sync " + at(p) + " click --repeat 2 --delay 60 1"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.events.count("list", 2) > 0; }, 10000))
      << "no double click reached the list's observers";
  // Gives a surplus event time to arrive, so that the exact counts below would catch it.
  settle(300);
  EXPECT_EQ(d.list->value(), 2);
  EXPECT_EQ(d.events.count("list", 0), 1);  // the selection moved once
  EXPECT_EQ(d.events.count("list", 2), 1);
  // Kind 1 has only a lower bound here, unlike the exact counts for kinds 0 and 2.
  EXPECT_GE(d.events.count("list", 1), 1);
  // A click below the last row keeps the row (style 8).
  plat::Point below = onScreen(GTK_WIDGET(table), wx, wy + 6 * cell.height);
  // The point is six rows under the middle of row 2, where row 8 would be. The list ends at row 3,
  // so the click meets empty space.
  ASSERT_TRUE(drive("mousemove --sync " + at(below) + " click 1"));
  // Nothing is expected to happen, so there is no condition to wait for, only time to let pass.
  settle(600);
  EXPECT_EQ(d.list->value(), 2);
  EXPECT_EQ(d.events.count("list", 0), 1);
}

TEST(ViewsListsFilesUi, AutomaticColumnsShareTheListsWidthOnGtk) {
  ASSERT_TRUE(display()) << "no X server for the test";
  installGtkFactories();
  MuListGtk list(nullptr, "list", 0, nullptr);
  list.addColumn(1, MuList::kText, "A", -1);
  list.addColumn(2, MuList::kText, "B", 100);
  list.addColumn(3, MuList::kText, "C", -1);
  // The scrolled window's frame takes a pixel on each side: 500 inside.
  list.setSize({502, 200});
  GtkTreeView* t = list.table();
  // The fixed column takes 100 of the 500 pixels and the two automatic ones share the other 400,
  // which gives 200 each.
  EXPECT_EQ(gtk_tree_view_column_get_fixed_width(gtk_tree_view_get_column(t, 0)), 200);
  EXPECT_EQ(gtk_tree_view_column_get_fixed_width(gtk_tree_view_get_column(t, 1)), 100);
  // The last keeps its own, and takes what is left.
  GtkTreeViewColumn* last = gtk_tree_view_get_column(t, 2);
  EXPECT_NE(gtk_tree_view_column_get_sizing(last), GTK_TREE_VIEW_COLUMN_FIXED);
  EXPECT_TRUE(gtk_tree_view_column_get_expand(last));
}

namespace {

// A view whose drags carry "row" data and that takes drops of one type.
struct DragView : qvutil::DragDropCb, ui::CustomView::Callback, ui::DragDropGtk::AppCallback {
  // The view gets this object for each of its callbacks. All views offer "row" data when dragged,
  // and they differ only in the type they accept.
  DragView(const char* accepts, const char* payload)
      : payload(payload), view(this, nullptr, this, this) {
    gtk_widget_set_size_request(view.widget(), 150, 110);
    view.enableDragDrop("row", {accepts});
  }
  void draw(ui::CustomView& v, cairo_t* cr, const rfb::Rect&) override {
    paintSwatch(cr, v.size());
  }
  // A drag may start at any point, and it is always for item 0.
  bool canDrag(plat::Point, int32_t* item) override {
    *item = 0;
    return true;
  }
  bool dragEnter(qvutil::DragDropData&) override {
    // Counted so that the test can tell a view that was never offered the drag from one that took
    // it but got no drop.
    ++entered;
    return true;
  }
  bool dragOver(plat::Point) override { return true; }
  void drop(qvutil::DragDropData& data, plat::Point p) override {
    plat::MBuf b;
    data.getData(b);
    // Built with an explicit length, because the data carries no terminating zero: "row 7" travels
    // as five bytes.
    drops.emplace_back(reinterpret_cast<const char*>(b.data()), size_t(b.size()));
    dropAt = p;
  }
  bool fillDragData(qvutil::DragDropData& data, const plat::Point*) override {
    data.setData(int32_t(payload.size()), reinterpret_cast<const uint8_t*>(payload.data()));
    return true;
  }
  bool dragEnded() override {
    // The test waits on this count to learn that a drag is over, whether or not it was dropped.
    ++ended;
    return false;
  }
  // The item under the pointer as the drag's image: a 32 x 24 swatch.
  void dragImage(int32_t, ui::SurfaceImage& image, plat::Point& offset,
                 const plat::Point*) override {
    // This object paints the image too, as draw() goes by the size of the view it is given. At a
    // height of 24 the stripes are 4 pixels high, and only the first fits in the width of 32.
    ui::CustomView swatch(this, nullptr, nullptr, nullptr, true);
    swatch.setSize(plat::Point(32, 24));
    image = swatch.render();
    offset = plat::Point(16, 12);
    ++images;
  }
  std::string payload;
  ui::CustomView view;
  int entered = 0;
  int ended = 0;
  int images = 0;
  std::vector<std::string> drops;
  plat::Point dropAt;
};

}  // namespace

TEST(ViewsListsFilesUi, ADragBetweenViewsDropsOnceAndNotIntoAViewOfAnotherType) {
  ASSERT_TRUE(display()) << "no X server for the test";
  // The application's names are process-wide, so they are set only if nothing earlier in the
  // process has done so.
  if (!os::isAppNameSet())
    os::setAppInfo("qtmconnect", "tessaly", "qtmconnect", nullptr, "qtmconnect");
  // Three views of 150 with gaps of 20 need 490 pixels, which fits the window's 520.
  DragView source("row", "row 7"), rows("row", ""), cells("cell", "");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 20);
  for (DragView* v : {&source, &rows, &cells})
    gtk_box_pack_start(GTK_BOX(box), v->view.widget(), FALSE, FALSE, 0);
  // Declared after the views and so destroyed before them: the callbacks outlive the window that
  // holds their widgets.
  muitest::ShownWindow window(box, 520, 150);
  ASSERT_TRUE(window.waitShown());
  struct Case {
    const char* what;
    DragView* target;
    int drops;
  } cases[] = {{"onto a view that takes rows", &rows, 1},
               {"onto a view that takes only cells", &cells, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counts run on from case to case, so the wait below looks for a rise over this value and
    // not for a fixed number.
    int endedBefore = source.ended;
    plat::Point from = onScreen(source.view.widget(), 40, 50);
    plat::Point to = onScreen(c.target->view.widget(), 70, 60);
    // The pause after the press and the small steps give the loop time to see real motion. GTK
    // starts a drag only once the pointer has moved past a threshold.
    std::string steps = "mousemove --sync " + at(from) + " mousedown 1 sleep 0.2";
    for (int i = 1; i <= 8; ++i) {
      // Multiplying before dividing makes step 8 land exactly on the target. From x 40 to x 240
      // the steps are 25 pixels each.
      plat::Point p(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8);
      steps += " mousemove --sync " + at(p) + " sleep 0.1";
    }
    // One more pixel of motion over the target before the release, so the drop is expected at x 71
    // and not 70.
    steps += " mousemove --sync " + at(plat::Point(to.x + 1, to.y)) + " sleep 0.3 mouseup 1";
    ASSERT_TRUE(drive(steps));
    ASSERT_TRUE(uitest::iterateUntil([&] { return source.ended > endedBefore; }, 10000))
        << "the drag from the source never ended";
    // Leaves time for a second drop, which the count below would show.
    settle(500);
    EXPECT_EQ(int(c.target->drops.size()), c.drops);
    if (c.drops) {
      EXPECT_EQ(c.target->drops.back(), "row 7");
      // In the view's own coordinates: the release point, a pixel or so off.
      EXPECT_NEAR(c.target->dropAt.x, 71, 2);
      EXPECT_NEAR(c.target->dropAt.y, 60, 2);
    } else {
      // The other type is turned away before dragEnter is called, not merely at the drop.
      EXPECT_EQ(c.target->entered, 0);
    }
    // The source takes "row" data as well and the drag begins over it, yet it must not receive its
    // own row.
    EXPECT_TRUE(source.drops.empty());
    // One image was asked for per drag, over all the cases so far.
    EXPECT_EQ(source.images, source.ended);
  }
}

namespace {

// Keeps the answers in order. A null path becomes "(null)", so a cancelled run differs from one
// not yet answered, which leaves the list empty. An error is stored too and fails the comparison.
struct Owner : MuFileDialog::Callback {
  void fileChosen(const char* path) override { got.emplace_back(path ? path : "(null)"); }
  void fileDialogError(const char* message) override {
    got.push_back(std::string("error: ") + message);
  }
  std::vector<std::string> got;
};

// Null while no chooser of that title shows, so callers can poll it both for a panel to come and
// for it to go.
GtkWidget* visibleChooser(const char* title) {
  return static_cast<GtkWidget*>(uitest::visibleFileChooser(title));
}

// Gives the chooser the focus and types into it.
::testing::AssertionResult typeInto(GtkWidget* chooser, const std::string& keys) {
  // xdotool is a separate X client, so the requests made here must have reached the server before
  // it acts on the window.
  gdk_display_sync(gtk_widget_get_display(chooser));
  if (!drive("windowfocus --sync " + std::to_string(uitest::xidOfWidget(chooser))))
    return ::testing::AssertionFailure() << "no focus for the chooser";
  // The X focus moves first and GTK learns of it from a later event. The keys wait until GTK also
  // counts the window as active.
  if (!uitest::iterateUntil([&] { return gtk_window_is_active(GTK_WINDOW(chooser)); }, 10000))
    return ::testing::AssertionFailure() << "the chooser never saw the focus that xdotool gave it";
  return drive(keys);
}

}  // namespace

TEST(ViewsListsFilesUi, TheChooserAnswersATypedNameAndEscapeAnswersNull) {
  ASSERT_TRUE(display()) << "no X server for the test";
  // GTK's own chooser in this process, not the desktop portal's.
  setenv("GTK_USE_PORTAL", "0", 1);
  muitest::dialogLoop();
  installGtkFactories();
  // Declared ahead of the dialogs, so the folder outlives them.
  uitest::TempDir dir;
  auto parent = MuDialog::create("owner", "Session information", {300, 120}, 0, nullptr, nullptr);
  ASSERT_TRUE(showActive(parent.get()));
  Owner owner;
  std::unique_ptr<MuFileDialog> files = MuFileDialog::create(&owner, parent.get(), nullptr);
  // A null typed accepts the initial path as it stands. The last case starts from the folder
  // alone, so the answer must be that folder joined with the typed name.
  struct Case {
    const char* what;
    std::string initial;
    const char* typed;  // null: nothing typed
    const char* key;
    std::string expected;
  } cases[] = {
      {"the proposed name", dir.path() + "/tolmarviewersessioninfo.txt", nullptr, "Return",
       dir.path() + "/tolmarviewersessioninfo.txt"},
      {"Escape", dir.path() + "/x.txt", nullptr, "Escape", "(null)"},
      {"a typed name", dir.path(), "typed.txt", "Return", dir.path() + "/typed.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The wait for an answer ends as soon as the list is not empty, so what the previous run left
    // has to go first.
    owner.got.clear();
    // Returns before there is an answer; the panel shows and replies while the loop turns below.
    files->saveFile("Save the information", c.initial.c_str(), "txt", "Text files", true);
    // The parent shows the panel's title while it runs.
    EXPECT_STREQ(gtk_window_get_title(windowOf(parent.get())), "Save the information");
    GtkWidget* chooser = nullptr;
    ASSERT_TRUE(uitest::iterateUntil(
        [&] { return (chooser = visibleChooser("Save the information")) != nullptr; }, 20000))
        << "no chooser showed";
    settle(500);
    if (c.typed) {
      ASSERT_TRUE(typeInto(chooser, std::string("type --delay 40 ") + c.typed));
      // xdotool ends when the keys are sent, which may be before the field has them.
      ASSERT_TRUE(uitest::iterateUntil(
          [&] {
            // The name is a new string on each call and the caller frees it; g_free accepts null.
            gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
            bool typed = name && !std::strcmp(name, c.typed);
            g_free(name);
            return typed;
          },
          10000))
          << "the name field never showed the typed name";
      // The name field looks the typed text up in its folder (the chooser's
      // completion) after each key; a Return before that has ended is
      // dropped, so it ends first.
      settle(1000);
    }
    ASSERT_TRUE(typeInto(chooser, std::string("key --clearmodifiers ") + c.key));
    ASSERT_TRUE(uitest::iterateUntil([&] { return !owner.got.empty(); }, 20000))
        << "the chooser never answered";
    settle(200);
    // Comparing the whole list also proves that the run gave exactly one answer.
    EXPECT_EQ(owner.got, std::vector<std::string>{c.expected});
    EXPECT_STREQ(gtk_window_get_title(windowOf(parent.get())), "Session information");
    EXPECT_TRUE(uitest::iterateUntil([] { return !visibleChooser("Save the information"); }, 10000))
        << "the chooser still shows";
  }
  // One save panel served the three runs.
  ui::FileDlg& driver = static_cast<MuFileDialogGtk*>(files.get())->driver();
  EXPECT_EQ(driver.panelsMade(), 1);
  // A second run while one shows ends the first without an answer.
  owner.got.clear();
  files->openFile("First", dir.path().c_str(), nullptr, nullptr, false);
  ASSERT_TRUE(uitest::iterateUntil([&] { return visibleChooser("First") != nullptr; }, 20000));
  // Started while "First" still shows and has not been answered.
  files->openFile("Second", dir.path().c_str(), nullptr, nullptr, false);
  GtkWidget* second = nullptr;
  ASSERT_TRUE(
      uitest::iterateUntil([&] { return (second = visibleChooser("Second")) != nullptr; }, 20000));
  EXPECT_EQ(visibleChooser("First"), nullptr);
  settle(500);
  ASSERT_TRUE(typeInto(second, "key --clearmodifiers Escape"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !owner.got.empty(); }, 20000));
  settle(300);
  // An answer from the first run would have made a second entry; the only one here is from Escape
  // in "Second".
  EXPECT_EQ(owner.got, std::vector<std::string>{"(null)"});
  // The open runs had a panel of their own, kept for both; a save run
  // after them makes a new save panel.
  EXPECT_EQ(driver.panelsMade(), 2);
  files->saveFile("Third", dir.path().c_str(), nullptr, nullptr, true);
  // Checked without turning the loop: the panel is made within the call. The count is one save
  // panel, one open panel and this one.
  EXPECT_EQ(driver.panelsMade(), 3);
  EXPECT_TRUE(driver.isSave());
  // Going while a panel shows takes the panel along, unanswered.
  ASSERT_TRUE(uitest::iterateUntil([&] { return visibleChooser("Third") != nullptr; }, 20000));
  // Destroys the file dialog while "Third" shows.
  files.reset();
  EXPECT_TRUE(uitest::iterateUntil([] { return !visibleChooser("Third"); }, 10000));
  settle(300);
  // Still the single "(null)" from "Second", as the list was not cleared since; the panel that was
  // taken down added nothing.
  EXPECT_EQ(owner.got.size(), 1u);
}
