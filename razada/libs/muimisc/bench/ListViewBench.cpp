// A full redraw of a list view of 500 items with icons at 1920 x 1080,
// headless into an image surface and on screen into its GTK window, against
// one 60 Hz frame. The icons are named images drawn from the cache of their
// cairo surfaces, as a model would draw them.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "XServer.h"
#include "io/IoRunLoopManager.h"
#include "mui/MuLayout.h"
#include "mui/gtk/MuCommonGtk.h"
#include "muimisc/ControlDrawing.h"
#include "muimisc/ListView.h"
#include "muimisc/MuimiscFactories.h"
#include "muimisc/gtk/ControlsGtk.h"
#include "muimisc/gtk/ViewsGtk.h"
#include "ui/Image.h"
#include "ui/StatusImages.h"

namespace {

// Both benchmarks take their target, list and damage sizes from these, so they cover the same area
// with the same items.
constexpr int kWidth = 1920, kHeight = 1080, kItems = 500;

// Answers from the index alone and stores nothing per item. The constructor registers the status
// images, so their names are known before the first paint.
struct Icons : muimisc::ListViewModel {
  Icons() { ui::registerStatusImages(); }
  int32_t itemCount() override { return kItems; }
  std::optional<std::string> itemText(int32_t i) override {
    return "Computer " + std::to_string(i);
  }
  void renderIcon(int32_t i, cairo_t* cr, const mui::Rect& r, int32_t) override {
    // The icons repeat in threes: item 7 gives 7 % 3 = 1, the warning. The index must not be
    // negative, as -1 % 3 is -1 and would read before the table.
    static const char* const names[] = {"statusInfo", "statusWarning", "statusError"};
    ui::Image image;
    // Loaded anew on each call at the size of the rectangle, so the lookup by name is part of the
    // measured time.
    image.loadNamed(names[i % 3], r.right - r.left, r.bottom - r.top);
    muimisc::drawImage(cr, image, r, 1.0);
  }
};

// Items small enough that all 500 fit the screen: 24 columns of 21 rows.
struct SmallGrid : muimisc::ListViewGridLayout {
  SmallGrid() : ListViewGridLayout(0, 140, 64) {}
};

// A result above 1 means that a pass fits into a frame. With 50,000,000 ns over 5 passes, a pass
// takes 10 ms and the ratio is 16.67 / 10 = 1.667. The guard avoids a division by zero.
void report(const char* name, int64_t ns, int64_t iterations) {
  if (ns <= 0 || iterations <= 0) return;
  const double perPass = double(ns) / double(iterations);
  // For the goals table, in the form of the ratio lines: a frame's time over a pass's.
  std::printf("ratio %s / 60 Hz frame = %.3f\n", name, (1e9 / 60) / perPass);
}

void BM_ListViewRedrawHeadless(benchmark::State& state) {
  // Has to come before the layout and the list are made, since both are created through factories.
  muimisc::installHeadlessFactories();
  // The model and the grid are declared before root, so they are destroyed after it and their
  // pointers stay valid while the list is torn down.
  Icons icons;
  SmallGrid grid;
  std::unique_ptr<mui::MuLayout> root(
      mui::muLayoutFactory(nullptr, "root", mui::MuLayout::kVertical).release());
  auto* list = muimisc::ListViewImpl::create(root.get(), "lv", &icons, false);
  list->setSize({kWidth, kHeight});
  list->setLayout(&grid);
  list->setCurrent(7, false);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(target);
  int64_t ns = 0;
  for (auto _ : state) {
    // Timed by hand beside the library's own clock, because report needs the sum in nanoseconds.
    auto start = std::chrono::steady_clock::now();
    list->paint(cr, {0, 0, kWidth, kHeight});
    cairo_surface_flush(target);
    ns += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                               start)
              .count();
  }
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  // A pass over fewer items would look faster than a full redraw, so such a run is marked as an
  // error.
  if (grid.count < kItems) state.SkipWithError("not every item was on the screen");
  report("BM_ListViewRedrawHeadless/real_time", ns, int64_t(state.iterations()));
}
// UseRealTime adds "/real_time" to the benchmark's name; the name given to report repeats that by
// hand and must change with it.
BENCHMARK(BM_ListViewRedrawHeadless)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same into the view's X window, through GDK's drawing frame.
void BM_ListViewRedrawGtk(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the number
  // of iterations; one server then serves them all.
  static uitest::XServer x{false, "1920x1080x24"};
  if (!x.ok()) {
    state.SkipWithError("no X server");
    return;
  }
  // Must precede gtk_init_check, which opens the display.
  x.useInThisProcess();
  if (!gtk_init_check(nullptr, nullptr)) {
    state.SkipWithError("no display");
    return;
  }
  muimisc::installGtkFactories();
  static io::IoRunLoopManager timers;  // the focus timer's
  Icons icons;
  SmallGrid grid;
  std::unique_ptr<mui::MuLayout> root(
      mui::muLayoutFactory(nullptr, "root", mui::MuLayout::kVertical).release());
  // The cast holds only with the GTK factories installed above.
  auto* list = static_cast<muimisc::ListViewImplGtk*>(
      muimisc::ListViewImpl::create(root.get(), "lv", &icons, false));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), mui::MuCommonGtk::widgetOf(root.get(), true));
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  root->setSize({kWidth, kHeight});
  list->setSize({kWidth, kHeight});
  list->setLayout(&grid);
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();
  // Fetched after the window is shown and its events are handled: a widget has no GdkWindow until
  // it is realized.
  GtkWidget* view = list->view().widget();
  GdkWindow* win = gtk_widget_get_window(view);
  cairo_rectangle_int_t all{0, 0, kWidth, kHeight};
  int64_t ns = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    cairo_region_t* region = cairo_region_create_rectangle(&all);
    // The region limits what the frame may draw; it covers the whole view, so nothing of the pass
    // is clipped away.
    GdkDrawingContext* context = gdk_window_begin_draw_frame(win, region);
    list->paint(gdk_drawing_context_get_cairo_context(context), {0, 0, kWidth, kHeight});
    gdk_window_end_draw_frame(win, context);
    cairo_region_destroy(region);
    // Drawing requests are only queued for the X server. Waiting here until it has handled them
    // puts its work into the measured time.
    gdk_display_sync(gdk_window_get_display(win));
    ns += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                               start)
              .count();
  }
  // Destroying the window also ends the GdkWindow behind win, so this must stay after the last
  // pass.
  gtk_widget_destroy(window);
  root.reset();
  report("BM_ListViewRedrawGtk/real_time", ns, int64_t(state.iterations()));
}
// Wall time matters here, as the X server draws in a process of its own whose work this process's
// CPU time would miss.
BENCHMARK(BM_ListViewRedrawGtk)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
