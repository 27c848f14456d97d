// The custom view and its drag and drop without a display: drawing into
// image surfaces, keys, cursors, and the drag state machine between views.
#include <cairo.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/AppInfo.h"
#include "plat/DisplayParams.h"
#include "ui/gtk/CustomView.h"
#include "ui/gtk/DragDropGtk.h"
#include "ui/gtk/MouseHandlerGtk.h"

using ui::CustomView;
using ui::KeyEvent;
using Type = ui::MouseHandlerGtk::Type;

namespace {

uint32_t pixelAt(const ui::SurfaceImage& image, int x, int y) {
  cairo_surface_t* s = image.surface();
  const uint8_t* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const uint32_t*>(row)[x];
}

// Paints its damage red and a blue square at (2, 2) to (6, 6); records
// what it was asked.
struct Painter : CustomView::Callback {
  std::vector<rfb::Rect> drawn;
  std::vector<std::string> calls;
  bool flipped = true;
  bool takeKeys = false;
  bool isFlipped(CustomView&) override { return flipped; }
  void draw(CustomView&, cairo_t* cr, const rfb::Rect& r) override {
    drawn.push_back(r);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 2, 2, 4, 4);
    cairo_fill(cr);
  }
  void cancelOperation(CustomView&) override { calls.push_back("cancel"); }
  bool keyDown(CustomView&, const KeyEvent& e) override {
    calls.push_back("down " + std::to_string(e.keysym) + " " + std::to_string(e.modifiers));
    return takeKeys;
  }
  bool focusChanged(CustomView&, bool gained) override {
    calls.push_back(gained ? "focus in" : "focus out");
    return true;
  }
  void resetCursorRects(CustomView& view) override {
    calls.push_back("cursor rects");
    view.addCursorRect(rfb::Rect(0, 0, 10, 10), "pointer");
    view.addCursorRect(rfb::Rect(5, 5, 8, 8), "text");
  }
};

struct Mouse : qvutil::MouseCallback {
  std::vector<qvutil::MouseEvent> got;
  bool onMouse(const qvutil::MouseEvent& e) override {
    got.push_back(e);
    return false;
  }
};

TEST(CustomView, DrawsOnlyItsDamageIntoAnImageOfItsSize) {
  Painter p;
  CustomView view(&p, nullptr, nullptr, nullptr, true);
  EXPECT_EQ(view.widget(), nullptr);
  view.setSize(plat::Point(8, 8));
  ui::SurfaceImage whole = view.render();
  ASSERT_EQ(p.drawn.size(), 1u);
  EXPECT_EQ(p.drawn[0], rfb::Rect(0, 0, 8, 8));
  EXPECT_EQ(cairo_image_surface_get_width(whole.surface()), 8);
  EXPECT_EQ(pixelAt(whole, 0, 0), 0xffff0000u);
  EXPECT_EQ(pixelAt(whole, 3, 3), 0xff0000ffu);
  EXPECT_EQ(pixelAt(whole, 7, 7), 0xffff0000u);

  // A part: the rest stays untouched; an empty area draws nothing.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* cr = cairo_create(s);
  view.paint(cr, rfb::Rect(0, 0, 0, 8));
  view.paint(cr, rfb::Rect(4, 4, 4, 9));
  EXPECT_EQ(p.drawn.size(), 1u);
  view.paint(cr, rfb::Rect(4, 0, 8, 8));
  cairo_destroy(cr);
  cairo_surface_flush(s);
  ui::SurfaceImage part(s, plat::Point(8, 8));
  cairo_surface_destroy(s);
  EXPECT_EQ(p.drawn.back(), rfb::Rect(4, 0, 8, 8));
  EXPECT_EQ(pixelAt(part, 3, 3), 0u);
  EXPECT_EQ(pixelAt(part, 4, 4), 0xff0000ffu);
  EXPECT_EQ(pixelAt(part, 6, 6), 0xffff0000u);
}

TEST(CustomView, AnUnflippedViewDrawsUpFromItsBottomEdge) {
  Painter p;
  p.flipped = false;
  CustomView view(&p, nullptr, nullptr, nullptr, true);
  view.setSize(plat::Point(8, 10));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 10);
  cairo_t* cr = cairo_create(s);
  // The top two rows, as the callback counts them: y 8 to 10.
  view.paint(cr, rfb::Rect(0, 0, 8, 2));
  cairo_destroy(cr);
  ui::SurfaceImage image(s, plat::Point(8, 10));
  cairo_surface_destroy(s);
  ASSERT_EQ(p.drawn.size(), 1u);
  EXPECT_EQ(p.drawn[0], rfb::Rect(0, 8, 8, 10));
  // The square at y 2..6 from the bottom lands on rows 4..7 from the top.
  ui::SurfaceImage whole = view.render();
  EXPECT_EQ(pixelAt(whole, 3, 1), 0xffff0000u);
  EXPECT_EQ(pixelAt(whole, 3, 5), 0xff0000ffu);
  EXPECT_EQ(pixelAt(whole, 3, 8), 0xffff0000u);
}

TEST(CustomView, KeysReachKeyDownAndAnEscapeNobodyTookCancels) {
  Painter p;
  CustomView view(&p, nullptr, nullptr, nullptr, true);
  KeyEvent a{GDK_KEY_a, KeyEvent::kShift, true};
  EXPECT_FALSE(view.key(a));
  KeyEvent up{GDK_KEY_a, 0, false};
  EXPECT_FALSE(view.key(up));  // a release is no key down
  EXPECT_TRUE(view.key(KeyEvent{GDK_KEY_Escape, 0, true}));
  p.takeKeys = true;
  EXPECT_TRUE(view.key(KeyEvent{GDK_KEY_Escape, 0, true}));  // taken: no cancel
  EXPECT_TRUE(view.focus(true));
  EXPECT_TRUE(view.hasFocus());
  std::vector<std::string> expected = {"down 97 1", "down 65307 0", "cancel", "down 65307 0",
                                       "focus in"};
  EXPECT_EQ(p.calls, expected);
}

TEST(CustomView, CursorRectanglesAreAskedOnceAndTheLastAddedWins) {
  Painter p;
  CustomView view(&p, nullptr, nullptr, nullptr, true);
  view.setSize(plat::Point(20, 20));
  EXPECT_EQ(view.cursorAt(plat::Point(1, 1)), "pointer");
  EXPECT_EQ(view.cursorAt(plat::Point(6, 6)), "text");
  EXPECT_EQ(view.cursorAt(plat::Point(15, 15)), "");
  EXPECT_EQ(std::count(p.calls.begin(), p.calls.end(), "cursor rects"), 1);
  view.setSize(plat::Point(30, 30));  // a new size asks again
  EXPECT_EQ(view.cursorAt(plat::Point(1, 1)), "pointer");
  EXPECT_EQ(std::count(p.calls.begin(), p.calls.end(), "cursor rects"), 2);
}

TEST(CustomView, PointerLeftReachesTheMouseCallbackFromTheView) {
  Painter p;
  Mouse m;
  CustomView view(&p, &m, nullptr, nullptr, true);
  view.pointerLeft();
  ASSERT_EQ(m.got.size(), 1u);
  EXPECT_EQ(m.got[0].kind, qvutil::MouseEvent::kLeft);
  EXPECT_EQ(m.got[0].handler, &view);
}

// Drag and drop.

void ensureAppInfo() {
  if (!os::isAppNameSet()) os::setAppInfo("testapp", "testco", "testapp", nullptr, "Test App");
}

// A view's drag-and-drop side that logs what it is asked and answers as set.
struct Items : qvutil::DragDropCb, ui::DragDropGtk::AppCallback {
  std::vector<std::string> log;
  bool allowDrag = true;
  bool fill = true;
  bool enter = true;
  bool over = true;
  std::string payload = "item-7";
  std::string dropped;
  bool canDrag(plat::Point press, int32_t* item) override {
    log.push_back("canDrag " + std::to_string(press.x) + "," + std::to_string(press.y));
    *item = 7;
    return allowDrag;
  }
  bool dragEnter(qvutil::DragDropData& data) override {
    log.push_back(std::string("enter ") + data.type());
    return enter;
  }
  bool dragOver(plat::Point p) override {
    log.push_back("over " + std::to_string(p.x) + "," + std::to_string(p.y));
    return over;
  }
  void drop(qvutil::DragDropData& data, plat::Point p) override {
    plat::MBuf b;
    data.getData(b);
    dropped.assign(reinterpret_cast<const char*>(b.data()), size_t(b.size()));
    log.push_back("drop " + dropped + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  bool fillDragData(qvutil::DragDropData& data, const plat::Point* press) override {
    log.push_back("fill " + std::to_string(press->x) + "," + std::to_string(press->y));
    if (!fill) return false;
    data.setData(int32_t(payload.size()), reinterpret_cast<const uint8_t*>(payload.data()));
    return true;
  }
  bool dragEnded() override {
    log.push_back("ended");
    return false;
  }
  void dragImage(int32_t item, ui::SurfaceImage& image, plat::Point& offset,
                 const plat::Point* press) override {
    log.push_back("image " + std::to_string(item));
  }
};

// Carries a drag from one headless view to another as GTK would: the data
// of the source's target, entered, moved over, released.
bool carry(ui::DragDropGtk& from, ui::DragDropGtk& to, plat::Point over, plat::Point at) {
  ui::DragDropDataGtk* data = from.sourceData();
  std::unique_ptr<ui::DragDropDataGtk> arrived;
  if (data)
    arrived = to.receive(ui::dragTargetName(data->type()).c_str(), data->bytes().data(),
                         int64_t(data->bytes().size()));
  to.draggingEntered(std::move(arrived));
  to.draggingUpdated(over);
  bool landed = to.performDrop(at);
  from.draggingEnded();
  return landed;
}

TEST(DragDrop, TargetNamesCarryTheCompanyTheApplicationAndTheType) {
  ensureAppInfo();
  EXPECT_EQ(ui::dragTargetName("row"),
            std::string("com.") + os::getAppCompany() + "." + os::getAppName() + ".row");
}

TEST(DragDrop, TheStateMachineBetweenTwoViews) {
  ensureAppInfo();
  const int t = qvutil::DragDetector::threshold();
  struct Case {
    const char* what;
    int moveBy;            // past the press, on x
    bool allowDrag, fill;  // the source's answers
    const char* accepts;   // the destination's type
    bool enter, over;      // the destination's answers
    int sessions;
    bool landed;
    std::vector<std::string> sourceLog, destLog;
  } cases[] = {
      {"within the threshold", t, true, true, "row", true, true, 0, false, {"canDrag 10,10"}, {}},
      {"past the threshold",
       t + 1,
       true,
       true,
       "row",
       true,
       true,
       1,
       true,
       {"canDrag 10,10", "fill 10,10", "image 7", "ended"},
       {"enter row", "over 30,40", "drop item-7 at 31,41"}},
      {"a press that may not drag",
       t + 5,
       false,
       true,
       "row",
       true,
       true,
       0,
       false,
       {"canDrag 10,10"},
       {}},
      {"data not filled",
       t + 5,
       true,
       false,
       "row",
       true,
       true,
       0,
       false,
       {"canDrag 10,10", "fill 10,10"},
       {}},
      {"types not matching",
       t + 5,
       true,
       true,
       "other",
       true,
       true,
       1,
       false,
       {"canDrag 10,10", "fill 10,10", "image 7", "ended"},
       {}},
      {"dragEnter refusing",
       t + 5,
       true,
       true,
       "row",
       false,
       true,
       1,
       false,
       {"canDrag 10,10", "fill 10,10", "image 7", "ended"},
       {"enter row"}},
      {"dragOver refusing",
       t + 5,
       true,
       true,
       "row",
       true,
       false,
       1,
       false,
       {"canDrag 10,10", "fill 10,10", "image 7", "ended"},
       {"enter row", "over 30,40"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Items src, dst;
    src.allowDrag = c.allowDrag;
    src.fill = c.fill;
    dst.enter = c.enter;
    dst.over = c.over;
    ui::CustomView a(nullptr, nullptr, &src, &src, true);
    ui::CustomView b(nullptr, nullptr, &dst, &dst, true);
    a.enableDragDrop("row", {"row"});
    b.enableDragDrop("row", {c.accepts});
    ui::MouseHandlerGtk& mouse = a.mouseHandler();
    mouse.handle(Type::kPress, 10, 10, 1);
    mouse.handle(Type::kMove, 10 + c.moveBy, 10, 0);
    // Moving on starts no second session.
    mouse.handle(Type::kMove, 10 + c.moveBy, 10 + t, 0);
    EXPECT_EQ(a.dragDrop()->sessionsStarted(), c.sessions);
    bool landed = carry(*a.dragDrop(), *b.dragDrop(), plat::Point(30, 40), plat::Point(31, 41));
    EXPECT_EQ(landed, c.landed);
    EXPECT_EQ(src.log, c.sourceLog);
    EXPECT_EQ(dst.log, c.destLog);
    // A second release of the same drag lands nothing.
    EXPECT_FALSE(b.dragDrop()->performDrop(plat::Point(1, 1)));
    EXPECT_FALSE(b.isDropAccepted());
  }
}

TEST(DragDrop, DataOfAnotherTypeOrBeyondTheLimitIsRefused) {
  ensureAppInfo();
  Items dst;
  ui::DragDropGtk view(&dst, nullptr, nullptr);
  view.setTypes("row", {"row", "cell"});
  const uint8_t bytes[] = {1, 2, 3};
  std::string row = ui::dragTargetName("row");
  EXPECT_NE(view.receive(row.c_str(), bytes, 3), nullptr);
  auto cell = view.receive(ui::dragTargetName("cell").c_str(), bytes, 3);
  ASSERT_NE(cell, nullptr);
  EXPECT_STREQ(cell->type(), "cell");
  EXPECT_EQ(cell->bytes().size(), 3u);
  EXPECT_EQ(view.receive(ui::dragTargetName("other").c_str(), bytes, 3), nullptr);
  EXPECT_EQ(view.receive("row", bytes, 3), nullptr);
  EXPECT_EQ(view.receive(nullptr, bytes, 3), nullptr);
  EXPECT_EQ(view.receive(row.c_str(), bytes, -1), nullptr);
  EXPECT_EQ(view.receive(row.c_str(), nullptr, 3), nullptr);
  EXPECT_EQ(view.receive(row.c_str(), bytes, ui::DragDropDataGtk::kMaxLength + 1), nullptr);
  auto empty = view.receive(row.c_str(), nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->hasData());
  // The offered targets match in the order the view accepts them.
  std::vector<std::string> offered = {ui::dragTargetName("other"), ui::dragTargetName("cell"), row};
  const std::string* m = view.match(offered);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(*m, "row");
  EXPECT_EQ(view.match({ui::dragTargetName("other")}), nullptr);
}

TEST(DragDrop, GetDataReplacesTheBufferOnlyWhenThereIsData) {
  ui::DragDropDataGtk data("row");
  plat::MBuf b;
  const uint8_t old[] = {9, 9};
  b.assign(2, old);
  data.getData(b);
  EXPECT_EQ(b.size(), 2);
  const uint8_t bytes[] = {1, 2, 3};
  data.setData(3, bytes);
  data.getData(b);
  ASSERT_EQ(b.size(), 3);
  EXPECT_EQ(b[2], 3);
}

}  // namespace
