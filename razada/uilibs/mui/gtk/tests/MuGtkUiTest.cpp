// The GTK peers, layouts, lines and bridges on real widgets, in this process,
// on an X server of its own with openbox, driven by xdotool.
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <string>
#include <vector>

#include "AppRun.h"
#include "Screenshots.h"
#include "ShownWindow.h"
#include "TestFonts.h"
#include "UiSession.h"
#include "io/IoRunLoopManager.h"
#include "mui/MuCommonHeadless.h"
#include "mui/MuLayout.h"
#include "mui/MuLine.h"
#include "mui/MuStatic.h"
#include "mui/Mui.h"
#include "mui/gtk/LabelledControl.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuFixedGtk.h"
#include "mui/gtk/MuLineGtk.h"
#include "mui/gtk/MuiGtk.h"
#include "ui/Colour.h"
#include "ui/gtk/MouseHandlerGtk.h"
#include "ui/gtk/ToolTipUtil.h"
#include "ui/gtk/ViewNotify.h"
#include "ui/gtk/Window.h"
#include "ui/pango/AttrString.h"
#include "ui/pango/TextMeasure.h"

using namespace mui;

namespace {

bool display() {
  // The lambda runs at the first call and its answer is kept, so the fonts and the server are set
  // up once for the process. A server that failed to start fails each later test at its first
  // check as well.
  static bool ok = [] {
    uitest::useTestFonts();
    ui::setDefaultFont("DejaVu Sans", 10);
    // The server comes first: GDK has a default display just when it was opened on a running one,
    // and the && skips that question if the server is not ok.
    return uitest::inProcessServer(true).ok() && gdk_display_get_default();
  }();
  return ok;
}

// Timers of the toolkit (the confirmed single click) run in GTK's loop.
io::IoRunLoopManager& loop() {
  // Built at the first call and kept until the process ends, so a timer left by one test does not
  // outlive its manager.
  static io::IoRunLoopManager m;
  return m;
}

bool xdotool(const std::string& args) { return uitest::xdotool(uitest::inProcessServer(), args); }

void settle(int ms = 200) {
  // The condition is never true, so the loop runs for the whole time. That suits both letting
  // layout and drawing finish and showing that nothing more arrives.
  uitest::iterateUntil([] { return false; }, ms);
}

// A labelled text entry: on GTK a LabelledControl over a GtkEntry, headless
// a recorded peer. Its own width is GTK's to decide.
class TestEntry : public MuElement {
 public:
  TestEntry(MuContainer* parent, const char* name, const char* label, bool gtk)
      : MuElement(parent, name, label) {
    // Without GTK labelled_ stays empty, and the methods below test it before they use it.
    if (!gtk) {
      setPeer(std::make_unique<MuCommonHeadless>(this));
      return;
    }
    labelled_ = std::make_unique<LabelledControl>(label, gtk_entry_new());
    setPeer(std::make_unique<MuCommonGtk>(this, labelled_->container()));
  }
  ~TestEntry() override {
    // The peer holds the container that belongs to labelled_, so it has to go first. Left to the
    // default order, labelled_ would be destroyed before the base class and its peer, which would
    // then hold a widget already given up.
    setPeer(nullptr);
    labelled_.reset();
  }
  void setSize(Size size) override {
    MuElement::setSize(size);
    // The element takes its new size first; then the label and the entry are divided within it.
    if (labelled_) labelled_->layout();
  }
  // The 150 differs from what GTK reports, but buildTree places the entry at a fixed 260, so the
  // two trees can still be compared number by number.
  int32_t textWidth(int32_t) override { return labelled_ ? labelled_->textWidth() : 150; }
  int32_t textHeight(int32_t) override { return 30; }
  LabelledControl* labelled() { return labelled_.get(); }

 private:
  std::unique_ptr<LabelledControl> labelled_;
};

// T is named by the caller and the rest is deduced: addTo<TestEntry>(head, "entry", "Name:", gtk)
// builds a TestEntry with head as its parent. The parent owns the result, and the pointer returned
// is for looking at it.
template <class T, class... A>
T* addTo(MuContainer* parent, A... args) {
  auto e = std::make_unique<T>(parent, args...);
  T* raw = e.get();
  parent->addChild(std::move(e));
  return raw;
}

// A dialog-sized tree of every kind there is: layouts six deep, spacers,
// lines of both kinds, an indent, and a labelled entry at a fixed width.
std::unique_ptr<MuLayout> buildTree(bool gtk) {
  std::unique_ptr<MuLayout> root = muLayoutFactory(nullptr, "dlg", MuLayout::kVertical);
  root->spacing = 8;
  MuLayout* head = MuLayout::create(root.get(), "head", MuLayout::kHorizontal);
  head->spacing = 6;
  root->setChildMode(head, MuLayout::kFixed, 40);
  MuSpacer::create(head, 20, 10);
  MuLine* v = MuLine::create(head, "v", false, false, 3);
  head->setChildMode(v, MuLayout::kNatural | MuLayout::kCentre, 1);
  TestEntry* entry = addTo<TestEntry>(head, "entry", "Name:", gtk);
  head->setChildMode(entry, MuLayout::kFixed, 260);
  MuLine::create(root.get(), "etched", true, true, 0);
  MuLayout* body = MuLayout::create(root.get(), "body", MuLayout::kHorizontal);
  // The body takes the height that the head, the lines and the spacings leave over, so an error in
  // any of those shows up in its frame too.
  root->setChildMode(body, MuLayout::kStretch, 1);
  body->addIndent(true);
  MuLayout* at = body;
  for (int level = 0; level < 4; ++level) {
    // Each layout turns against the one that holds it: the body is horizontal, l0 vertical, l1
    // horizontal, l2 vertical and l3 horizontal. With the root and the body that makes the six
    // levels.
    MuLayout* next = MuLayout::create(
        at, ("l" + std::to_string(level)).c_str(),
        at->orientation() == MuLayout::kHorizontal ? MuLayout::kVertical : MuLayout::kHorizontal);
    next->spacing = 4;
    // Sizes grow with the depth, from 10 by 12 in l0 to 13 by 15 in l3, so two levels mixed up
    // give different numbers.
    MuSpacer* s = MuSpacer::create(next, 10 + level, 12 + level);
    next->setChildMode(s, MuLayout::kNatural | MuLayout::kCentre, 1);
    // The line runs across the direction of its layout: horizontal in a vertical one and the other
    // way round. Levels 0 and 2 get an etched line, 1 and 3 a plain one.
    MuLine* line = MuLine::create(next, nullptr, next->orientation() == MuLayout::kVertical,
                                  level % 2 == 0, 1);
    (void)line;
    at = next;
  }
  // Hidden from the start in both trees, so it must take up no room; describeAll leaves it out.
  MuSpacer::create(root.get(), 5, 5)->setShown(false);
  MuLine::create(root.get(), "foot", true, false, 2);
  return root;
}

// Hidden elements keep wherever they were last put: they are left out.
void describeAll(MuElement* e, std::vector<std::string>& out) {
  // Returning here leaves out the whole subtree of a hidden container, not just the container
  // itself.
  if (!e->isShown()) return;
  out.push_back(std::string(e->path().c_str()) + " " + e->typeName() + "\n" +
                e->describe().c_str());
  if (auto* c = dynamic_cast<MuContainer*>(e))
    for (int i = 0; i < c->childCount(); ++i) describeAll(c->childAt(i), out);
}

// Every GTK peer's widget is allocated exactly its recorded frame.
void expectAllocatedAsRecorded(MuElement* e) {
  // Passes over elements without a GTK peer, hidden ones, and the root, whose place is decided by
  // the window around it.
  if (auto* p = dynamic_cast<MuCommonGtk*>(e->peer()); p && e->parent() && e->isShown()) {
    GtkAllocation a;
    gtk_widget_get_allocation(p->widget(), &a);
    Rect f = p->frame();
    // An allocation is a corner and a size, a frame two corners: 30 by 5 at 10,20 becomes {10, 20,
    // 40, 25}.
    EXPECT_EQ((Rect{a.x, a.y, a.x + a.width, a.y + a.height}), f) << e->path().c_str();
  }
  if (auto* c = dynamic_cast<MuContainer*>(e))
    for (int i = 0; i < c->childCount(); ++i) expectAllocatedAsRecorded(c->childAt(i));
}

using muitest::ShownWindow;

}  // namespace

TEST(MuGtkUi, OneTreeLaysOutTheSameWithEachFactoryTable) {
  ASSERT_TRUE(display()) << "no X server for the test";
  std::vector<std::string> headless, gtk;
  // The toolkits' spacings differ by design: both trees use GTK's here.
  installGtkFactories();
  int32_t units[kMetricCount];
  // Read while the GTK table is installed. The values are put back after the headless table has
  // been installed, since they would be of no use if that step replaced them.
  for (int i = 0; i < kMetricCount; ++i) units[i] = Mui::metricUnits(i);
  installHeadlessFactories();
  Mui::setMetrics(units);
  // Built while the headless table is in force and kept for the comparison; the GTK table is
  // installed once this tree is finished.
  auto h = buildTree(false);
  h->setSize({420, 300});
  describeAll(h.get(), headless);

  installGtkFactories();
  auto g = buildTree(true);
  auto* root = static_cast<MuCommonGtk*>(g->peer());
  ShownWindow w(root->widget());
  g->setSize({420, 300});
  ASSERT_TRUE(w.waitShown()) << "the window never showed";
  // GTK hands out allocations in its loop, after the size was set, so the widgets are looked at
  // when the loop has run.
  settle();
  describeAll(g.get(), gtk);
  // An ASSERT, because the loop below uses one index for both lists.
  ASSERT_EQ(gtk.size(), headless.size());
  for (size_t i = 0; i < gtk.size(); ++i) EXPECT_EQ(gtk[i], headless[i]);
  expectAllocatedAsRecorded(g.get());

  // The entry's control got the width GTK's entry wants; the label sits in
  // front of it, one gap away.
  auto* entry = static_cast<TestEntry*>(g->findElement("head.entry"));
  ASSERT_NE(entry, nullptr);
  LabelledControl* lc = entry->labelled();
  int natural = 0;
  gtk_widget_get_preferred_width(lc->control(), nullptr, &natural);
  // The control gets what the label and the gap leave of the fixed 260: with a label ending at 45
  // and a gap of 5 that is 210, whatever its natural width.
  EXPECT_EQ(lc->controlFrame().right - lc->controlFrame().left,
            260 - lc->labelFrame().right - Mui::metricPixels(kMetricLabelGap));
  EXPECT_GT(lc->labelFrame().right, 0);
  EXPECT_EQ(lc->controlFrame().left, lc->labelFrame().right + Mui::metricPixels(kMetricLabelGap));
  // The width the entry asks for, on the other hand, is built from the control's natural width and
  // does not depend on the 260 it was given.
  EXPECT_EQ(entry->textWidth(0), natural + lc->labelWidth() + Mui::metricPixels(kMetricLabelGap));
  GtkAllocation ca;
  gtk_widget_get_allocation(lc->control(), &ca);
  EXPECT_EQ(ca.x, lc->controlFrame().left);
  EXPECT_EQ(ca.width, lc->controlFrame().right - lc->controlFrame().left);

  // Hiding a child lays out without it, in GTK as headless.
  g->findElement("etched")->setShown(false);
  h->findElement("etched")->setShown(false);
  g->layout();
  h->layout();
  settle();
  // With the etched line gone the body moves up, and it has to move by the same amount in both
  // trees.
  EXPECT_EQ(g->findElement("body")->position(), h->findElement("body")->position());
  expectAllocatedAsRecorded(g.get());
  EXPECT_TRUE(uitest::saveWindowPng(uitest::inProcessServer().display(),
                                    uitest::xidOfWidget(w.widget),
                                    std::string(QTM_SCREENSHOT_DIR) + "/mui-layout-tree.png"));
}

namespace {

struct Kinds : qvutil::MouseCallback {
  std::vector<uint32_t> got;
  bool onMouse(const qvutil::MouseEvent& e) override {
    // How many moves arrive depends on the pointer's way to the widget, so moves and leaves are
    // kept out of the list that is compared.
    if (e.kind == qvutil::MouseEvent::kMoved || e.kind == qvutil::MouseEvent::kLeft) return false;
    got.push_back(e.kind);
    return e.kind == qvutil::MouseEvent::kDoubleClicked;
  }
};

void pointAt(GtkWidget* widget, int x, int y) {
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &ox, &oy);
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  // A widget without a GDK window of its own is drawn in its parent's, whose origin was just read,
  // so its place in there is added. With that origin at 100,80 and the widget at 10,20, the point
  // 50,40 is 160,140 on the screen. For a widget with its own window the origin is already the
  // right one.
  if (!gtk_widget_get_has_window(widget)) {
    ox += a.x;
    oy += a.y;
  }
  // A failed ASSERT in a helper ends the helper and not the test that called it; the failure is
  // still counted.
  ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(ox + x) + " " + std::to_string(oy + y)));
}

}  // namespace

TEST(MuGtkUi, ADoubleClickOnALayoutGivesNoConfirmedSingleClick) {
  ASSERT_TRUE(display()) << "no X server for the test";
  loop();
  installGtkFactories();
  std::unique_ptr<MuLayout> l = muLayoutFactory(nullptr, "area", MuLayout::kVertical);
  Kinds kinds;
  l->mouseCallback = &kinds;
  GtkWidget* widget = MuCommonGtk::widgetOf(l.get(), true);
  ShownWindow w(widget, 200, 120);
  l->setSize({200, 120});
  ASSERT_TRUE(w.waitShown()) << "the window never showed";
  settle();
  pointAt(widget, 50, 40);
  // The clicks follow each other after 60 ms, well within the usual double-click time, so GTK
  // takes them as a pair.
  ASSERT_TRUE(xdotool("click --repeat 2 --delay 60 1"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return kinds.got.size() >= 4; }))
      << "the two clicks never arrived, got " << kinds.got.size() << " events";
  int dbl = 400;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &dbl, nullptr);
  // A confirmed single click would come after the double-click time, so the wait is that time and
  // 400 ms more. The 400 set above stands in if the setting gives no value.
  settle(dbl + 400);
  using K = qvutil::MouseEvent;
  // The second release gives a double click in place of a second click, and nothing follows it.
  EXPECT_EQ(kinds.got,
            (std::vector<uint32_t>{K::kPressed, K::kClicked, K::kPressed, K::kDoubleClicked}));
  // One click alone is confirmed once the time has passed.
  kinds.got.clear();
  ASSERT_TRUE(xdotool("click 1"));
  // Three events make up a lone click: pressed, clicked and, after the double-click time,
  // confirmed.
  ASSERT_TRUE(uitest::iterateUntil([&] { return kinds.got.size() == 3; }))
      << "no confirmed single click";
  EXPECT_EQ(kinds.got.back(), K::kSingleClickConfirmed);
}

namespace {

struct Items : ui::ToolTipUtil::Callback {
  const char* texts[3] = {"first", nullptr, "third"};
  std::vector<int> asked;
  int toolTipCount() override { return 3; }
  plat::String toolTipText(int i) override {
    // Each request is noted, so a test can tell which item was asked for last and how often texts
    // were wanted.
    asked.push_back(i);
    return texts[i] ? plat::String(texts[i]) : plat::String();
  }
  // The items are columns of 100 by 60 side by side: the second covers x from 100 to 200, so the
  // point 150,30 is in its middle.
  ui::ToolTipUtil::ItemRect toolTipRect(int i) override { return {i * 100, 0, i * 100 + 100, 60}; }
};

// The text of the tooltip window on show, "" when none shows.
std::string shownToolTip() {
  std::string text;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    // GTK has no public type for its tooltip window, so the window is recognised by its type name
    // among the toplevels.
    if (!gtk_widget_get_mapped(w) || std::string(G_OBJECT_TYPE_NAME(w)) != "GtkTooltipWindow")
      continue;
    // A walk through the widgets inside with a stack of its own, since the label sits at a depth
    // that is GTK's affair. The texts of the visible labels are joined.
    std::vector<GtkWidget*> stack{w};
    while (!stack.empty()) {
      GtkWidget* c = stack.back();
      stack.pop_back();
      if (GTK_IS_LABEL(c) && gtk_widget_get_visible(c)) text += gtk_label_get_text(GTK_LABEL(c));
      if (GTK_IS_CONTAINER(c)) {
        GList* kids = gtk_container_get_children(GTK_CONTAINER(c));
        for (GList* k = kids; k; k = k->next) stack.push_back(GTK_WIDGET(k->data));
        // GTK returns a new list here and for the toplevels, so both are freed; the widgets in
        // them are merely borrowed.
        g_list_free(kids);
      }
    }
  }
  g_list_free(all);
  return text;
}

}  // namespace

TEST(MuGtkUi, ATooltipShowsOverTheItemUnderThePointerOnly) {
  ASSERT_TRUE(display()) << "no X server for the test";
  Items items;
  items.texts[1] = "second";
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, 300, 60);
  ui::ToolTipUtil tips(&items, area);
  // The pointer starts away from the window, wherever the last test left it.
  ASSERT_TRUE(xdotool("mousemove --sync 1000 700"));
  static int motions;
  // The counter is static because the callback may capture nothing, so it is set to zero for a
  // repeated run of the test. It serves the failure message and no check.
  motions = 0;
  gtk_widget_add_events(area, GDK_POINTER_MOTION_MASK);
  // The count is never below zero, so the handler returns 0 and the event goes on to the other
  // handlers, the tooltips among them.
  g_signal_connect(area, "motion-notify-event",
                   G_CALLBACK((+[](GtkWidget*, GdkEvent*, void*) -> int { return ++motions < 0; })),
                   nullptr);
  ShownWindow w(area, 300, 60);
  ASSERT_TRUE(w.waitShown()) << "the window never showed";
  tips.refresh();
  EXPECT_EQ(tips.tagCount(), 3);
  // Texts may have been asked for during the refresh; cleared, the list holds what the pointer
  // brings about.
  items.asked.clear();
  pointAt(area, 150, 30);
  // One more step with the pointer already inside, so that the area sees motion over the item and
  // not just the pointer's arrival.
  ASSERT_TRUE(xdotool("mousemove_relative --sync 1 1"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return !shownToolTip().empty(); }))
      << "no tooltip showed over the second item (" << motions << " motions, texts asked "
      << items.asked.size() << " times)";
  EXPECT_EQ(shownToolTip(), "second");
  EXPECT_EQ(items.asked.back(), 1);
  // An item without a text has no rectangle: over it nothing shows.
  items.texts[1] = nullptr;
  tips.refresh();
  EXPECT_EQ(tips.tagCount(), 2);
  EXPECT_EQ(tips.tagAt(150, 30), -1);
  // Tags are numbered without gaps over the items that have a text: with the second item gone, tag
  // 1 is the third item and tag 2 does not exist.
  EXPECT_EQ(std::string(tips.textForTag(1).get()), "third");
  EXPECT_EQ(tips.textForTag(2).get(), nullptr);
  pointAt(area, 250, 30);
  ASSERT_TRUE(xdotool("mousemove_relative --sync 1 1"));
  // Waits for this very text and not for just any tooltip, so one left over from the second item
  // cannot end the wait.
  ASSERT_TRUE(uitest::iterateUntil([&] { return shownToolTip() == "third"; }))
      << "the third item's tooltip never showed, shown: " << shownToolTip();
}

namespace {

struct Delegate : ui::WindowDelegate {
  std::vector<std::string> got;
  bool allowClose = false;
  bool canBecomeKeyWindow(GtkWindow*) override { return true; }
  bool sendEvent(GtkWindow*, const GdkEvent* e) override {
    if (e->type == GDK_KEY_PRESS)
      got.push_back(std::string("key ") + gdk_keyval_name(e->key.keyval));
    // Key presses are reported as handled and other events are left to GTK, which needs them for
    // resizing, focus and closing.
    return e->type == GDK_KEY_PRESS;
  }
  void didResize(GtkWindow*) override { got.push_back("resize"); }
  bool shouldClose(GtkWindow*) override {
    got.push_back("shouldClose");
    return allowClose;
  }
  void willClose(GtkWindow*) override { got.push_back("willClose"); }
  void didBecomeKey(GtkWindow*) override { got.push_back("key window"); }
  void didResignKey(GtkWindow*) override {}
  // Looks for the entry anywhere in the list, because resizes and focus changes can come in
  // between in an order the test does not control.
  bool has(const std::string& s) const { return std::find(got.begin(), got.end(), s) != got.end(); }
};

struct Frames : ui::ViewNotify {
  std::vector<GtkWidget*> got;
  void frameChanged(GtkWidget* w) override { got.push_back(w); }
};

}  // namespace

TEST(MuGtkUi, WindowBindingsCloseOnlyWhenTheDelegateAgreesAndLetGoOfDestroyedWindows) {
  ASSERT_TRUE(display()) << "no X server for the test";
  Delegate d;
  auto win = std::make_unique<ui::WindowCxx>(&d, 60, 60, 240, 140);
  GtkWindow* gw = win->window();
  gtk_widget_show_all(GTK_WIDGET(gw));
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.has("resize") && d.has("key window"); }))
      << "the window never became the key window";
  ASSERT_TRUE(xdotool("key q"));
  ASSERT_TRUE(uitest::iterateUntil([&] { return d.has("key q"); }))
      << "no key reached the delegate";
  // The window manager's close asks first.
  gtk_window_close(gw);
  // GTK carries out the close from its loop, not inside gtk_window_close, so the loop has to run
  // before the window can be said to have stayed.
  settle();
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(gw)));
  EXPECT_FALSE(d.has("willClose"));
  d.allowClose = true;
  gtk_window_close(gw);
  ASSERT_TRUE(uitest::iterateUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(gw)); }))
      << "the agreed close never hid the window";
  EXPECT_TRUE(d.has("willClose"));
  // gw is still safe to compare and use at this point because the agreed close merely hides the
  // window; its binding is dropped on the next line.
  EXPECT_EQ(win->window(), gw);  // hidden, not destroyed
  win.reset();

  // A window without a delegate takes no focus and goes when closed; the
  // binding and the peers inside it let go and touch nothing afterwards.
  installGtkFactories();
  auto bare = std::make_unique<ui::WindowCxx>(nullptr, 80, 80, 200, 100);
  EXPECT_FALSE(gtk_window_get_accept_focus(bare->window()));
  std::unique_ptr<MuLayout> l = muLayoutFactory(nullptr, "in", MuLayout::kHorizontal);
  MuLine* line = MuLine::create(l.get(), "line", false, true, 0);
  // Puts the peers' widgets into the window, so that they are destroyed together with it while the
  // elements remain.
  gtk_container_add(GTK_CONTAINER(bare->window()), MuCommonGtk::widgetOf(l.get(), true));
  gtk_widget_show_all(GTK_WIDGET(bare->window()));
  gtk_window_close(bare->window());
  ASSERT_TRUE(uitest::iterateUntil([&] { return bare->window() == nullptr; }))
      << "the binding never let go of the destroyed window";
  EXPECT_EQ(MuCommonGtk::widgetOf(line, true), nullptr);
  // These calls come after the widgets are gone: neither the line nor its layout may reach for
  // them.
  line->setSize({5, 5});
  l->setShown(false);
  l->layout();
  EXPECT_EQ(l->size(), (Size{0, 0}));
  l.reset();
  bare.reset();

  // One notifier watching two widgets names each one's own change.
  Frames frames;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget* a = gtk_drawing_area_new();
  GtkWidget* b = gtk_drawing_area_new();
  gtk_widget_set_size_request(a, 50, 20);
  gtk_widget_set_size_request(b, 50, 20);
  gtk_box_pack_start(GTK_BOX(box), a, FALSE, FALSE, 0);
  // Packed from the two ends of a box 200 wide, a lies at 0 to 50 and b at 150 to 200. When b
  // later asks for 70 it grows to the left, to 130, and a does not move, so b alone has a change
  // to report.
  gtk_box_pack_end(GTK_BOX(box), b, FALSE, FALSE, 0);
  ui::ViewNotifyCxx notify(&frames, a);
  notify.watch(b);
  ShownWindow sw(box, 200, 40);
  ASSERT_TRUE(sw.waitShown()) << "the window never showed";
  ASSERT_TRUE(uitest::iterateUntil([&] { return frames.got.size() == 2; }))
      << "the first allocations were not reported";
  frames.got.clear();
  gtk_widget_set_size_request(b, 70, 20);
  ASSERT_TRUE(uitest::iterateUntil([&] { return !frames.got.empty(); })) << "no change reported";
  // Runs on after the first report, so that a stray one for a would still arrive before the
  // comparison.
  settle();
  EXPECT_EQ(frames.got, std::vector<GtkWidget*>{b});
}

namespace {

MuElement* addButton(MuContainer* parent) {
  // A bare element with a GtkButton as its peer: enough to be laid out, without the behaviour of
  // the library's own button class.
  auto b = std::make_unique<MuElement>(parent, "button", nullptr);
  b->setPeer(std::make_unique<MuCommonGtk>(b.get(), gtk_button_new_with_label("B")));
  MuElement* raw = b.get();
  parent->addChild(std::move(b));
  return raw;
}

}  // namespace

TEST(MuGtkUi, PeerInsetsScrollingAndTheElementOfAWidget) {
  ASSERT_TRUE(display()) << "no X server for the test";
  installGtkFactories();
  std::unique_ptr<MuLayout> col = muLayoutFactory(nullptr, "col", MuLayout::kVertical);
  col->spacing = 0;
  // A control whose bezel reaches 2, 3, 4 and 5 pixels beyond its rectangle.
  auto leaf = std::make_unique<MuElement>(col.get(), "leaf", nullptr);
  MuElement* e = leaf.get();
  auto peer = std::make_unique<MuCommonGtk>(e, gtk_drawing_area_new(), Rect{2, 3, 4, 5});
  // The plain pointers to the element and its peer are taken before the moves empty the
  // unique_ptrs; the column keeps both alive.
  MuCommonGtk* p = peer.get();
  e->setPeer(std::move(peer));
  col->addChild(std::move(leaf));
  MuSpacer* tall = MuSpacer::create(col.get(), 10, 2000);
  (void)tall;
  col->setChildMode(e, MuLayout::kFixed, 20);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scrolled), MuCommonGtk::widgetOf(col.get(), true));
  ShownWindow w(scrolled, 200, 150);
  // The height is the leaf's fixed 20 and the spacer's 2000 with no spacing, far more than the 150
  // of the window, so there is something to scroll.
  col->setSize({100, 2020});
  ASSERT_TRUE(w.waitShown()) << "the window never showed";
  EXPECT_EQ(e->size(), (Size{100, 20}));
  // The element's rectangle is {0, 0, 100, 20}; pushed out by the insets it becomes 0 - 2, 0 - 3,
  // 100 + 4 and 20 + 5. The element's own position and size stay free of the insets.
  EXPECT_EQ(p->frame(), (Rect{-2, -3, 104, 25}));
  EXPECT_EQ(e->position(), (Point{0, 0}));
  GtkAllocation a;
  gtk_widget_get_allocation(p->widget(), &a);
  // The widget covers the bezel too: 100 + 2 + 4 wide and, below, 20 + 3 + 5 high.
  EXPECT_EQ(a.width, 106);
  EXPECT_EQ(a.height, 28);
  // A GTK control given less than its minimum overhangs its frame instead.
  MuElement* small = addButton(col.get());
  col->setChildMode(small, MuLayout::kFixed, 3);
  col->layout();
  settle();
  GtkRequisition minimum;
  GtkWidget* button = MuCommonGtk::widgetOf(small, true);
  gtk_widget_get_preferred_size(button, &minimum, nullptr);
  gtk_widget_get_allocation(button, &a);
  // The layout keeps to the 3 it was told, while GTK does not allocate a widget less than its
  // minimum, so the two heights differ on purpose.
  EXPECT_EQ(small->size().height, 3);
  EXPECT_EQ(a.height, minimum.height);

  // Bringing the layout's bottom into view scrolls down to it.
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
  EXPECT_EQ(gtk_adjustment_get_value(v), 0);
  col->scrollToVisible({0, 1900, 10, 1950});
  // In a view 150 high the rows 1900 to 1950 are in sight when it is scrolled to between 1800 and
  // 1900. The lower bound leaves one view's height of slack, the upper one keeps the top row in
  // sight.
  EXPECT_GT(gtk_adjustment_get_value(v), 1800 - 150);
  EXPECT_LE(gtk_adjustment_get_value(v), 1900);

  EXPECT_EQ(MuCommonGtk::elementForWidget(col.get(), p->widget()), e);
  // The scrolled window lies around the column and not in it, so it belongs to none of the
  // column's elements.
  EXPECT_EQ(MuCommonGtk::elementForWidget(col.get(), scrolled), nullptr);
  EXPECT_EQ(MuCommonGtk::widgetOf(tall, false), nullptr);
}

TEST(MuGtkUi, AWrappedLabelKeepsToTheHeightItsFrameGivesAtItsWidth) {
  ASSERT_TRUE(display()) << "no X server for the test";
  installGtkFactories();
  std::unique_ptr<MuLayout> col = muLayoutFactory(nullptr, "col", MuLayout::kVertical);
  MuStatic* text = MuStatic::create(
      col.get(), "text",
      "A long text that wraps over a few lines when it is laid out in a narrow column of the "
      "dialog, below which the next element follows at once.",
      MuStatic::kText);
  MuElement* below = addButton(col.get());
  ShownWindow w(MuCommonGtk::widgetOf(col.get(), true), 260, 300);
  const int32_t width = 240;
  // The column is asked for its height at the very width it then gets, since the height of a
  // wrapped text depends on the width.
  col->setSize({width, col->textHeight(width)});
  ASSERT_TRUE(w.waitShown()) << "the window never showed";
  col->layout();
  settle();
  GtkAllocation a;
  gtk_widget_get_allocation(MuCommonGtk::widgetOf(text, true), &a);
  EXPECT_EQ(a.width, width);
  // Not the height of the narrowest wrapping (a word a line), which would
  // run over the button below.
  EXPECT_EQ(a.height, text->size().height);
  EXPECT_LE(a.y + a.height, below->position().y);
}

namespace {

// The colour of one pixel of a drawn line.
plat::Rgb pixel(cairo_surface_t* s, int x, int y) {
  // Cairo may hold drawing back; without the flush the bytes read below could be out of date.
  cairo_surface_flush(s);
  // The stride counts bytes and can exceed four times the width, so the row is found on a byte
  // pointer before it is read as 32-bit pixels.
  const unsigned char* row =
      cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
  // An RGB24 pixel is a 32-bit number with red in bits 16 to 23, green in 8 to 15 and blue in 0 to
  // 7; the top byte is unused and ignored. 0xff0000 gives {255, 0, 0}.
  return {int32_t((p >> 16) & 0xff), int32_t((p >> 8) & 0xff), int32_t(p & 0xff)};
}

plat::Rgb theme(const char* name, const char* fallback) {
  // Mid grey stands in when neither the name nor the fallback gives a colour, so the expected
  // value is always defined.
  return ui::colour(name, fallback).value_or(plat::Rgb{128, 128, 128});
}

}  // namespace

TEST(MuGtkUi, LinesAreDrawnInTheirColourOrEtchedInTwoTones) {
  ASSERT_TRUE(display()) << "no X server for the test";
  installGtkFactories();
  std::unique_ptr<MuLayout> col = muLayoutFactory(nullptr, "col", MuLayout::kVertical);
  auto* plain = static_cast<MuLineGtk*>(MuLine::create(col.get(), "plain", true, false, 4));
  auto* red = static_cast<MuLineGtk*>(MuLine::create(col.get(), "red", true, false, 4));
  red->setTextColour("#ff0000");
  auto* etchedH = static_cast<MuLineGtk*>(MuLine::create(col.get(), "eh", true, true, 0));
  auto* etchedV = static_cast<MuLineGtk*>(MuLine::create(col.get(), "ev", false, true, 0));
  struct Case {
    MuLineGtk* line;
    int width, height;
    int x1, y1;  // the first tone here
    int x2, y2;  // the second here
    plat::Rgb first, second;
  } cases[] = {
      {plain, 10, 4, 0, 0, 9, 3, theme("contentText", "contentText"),
       theme("contentText", "contentText")},
      {red, 10, 4, 0, 0, 9, 3, {255, 0, 0}, {255, 0, 0}},
      {etchedH, 10, 2, 5, 0, 5, 1, theme("disabledText", "#808080"), theme("contentBg", "#808080")},
      {etchedV, 2, 10, 0, 5, 1, 5, theme("disabledText", "#808080"), theme("contentBg", "#808080")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line->name());
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, c.width, c.height);
    cairo_t* cr = cairo_create(s);
    // draw is called straight on a small surface in memory, so no window has to be shown and no
    // screen contents can disturb the pixels.
    c.line->draw(cr, c.width, c.height);
    cairo_destroy(cr);
    EXPECT_EQ(pixel(s, c.x1, c.y1), c.first);
    EXPECT_EQ(pixel(s, c.x2, c.y2), c.second);
    cairo_surface_destroy(s);
  }
}
