#include "InputOrder.h"

#include <gtk/gtk.h>

#include <utility>

#include "plat/LogSrc.h"
#include "ui/Guarded.h"

namespace host {

namespace {

plat::LogSrc vlog("InputOrder");

// What reaches the page in order: keys, the pointer and its buttons and
// wheel, touches, and the focus the keys go with.
bool ordered(GdkEventType type) {
  switch (type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_SCROLL:
    case GDK_MOTION_NOTIFY:
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
    case GDK_FOCUS_CHANGE:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH:
      return true;
    default:
      return false;
  }
}

bool multiPress(const GdkEvent* e) {
  return e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS;
}

}  // namespace

InputQueue::Wait InputQueue::waitFor(const GdkEvent* event) {
  constexpr unsigned kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;
  switch (event->type) {
    case GDK_MOTION_NOTIFY:
      return event->motion.state & kButtons ? Wait::kHandled : Wait::kDrawn;
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
      return event->crossing.state & kButtons ? Wait::kHandled : Wait::kDrawn;
    case GDK_SCROLL:
      return Wait::kDrawn;
    default:
      return Wait::kHandled;
  }
}

InputQueue::InputQueue(Hooks hooks) : hooks_(std::move(hooks)) {}

InputQueue::~InputQueue() {
  *alive_ = false;
  for (GdkEvent* e : held_) gdk_event_free(e);
}

void InputQueue::take(GdkEvent* event) {
  if (expectPut_) {
    expectPut_ = false;
    if (multiPress(event)) {
      // The double press put back ahead of what waits here.
      if (waiting_) {
        held_.push_front(gdk_event_copy(event));
        return;
      }
      std::shared_ptr<bool> alive = alive_;
      pass(event);
      if (*alive) drain();
      return;
    }
    // It did not come back first: something took it on the way.
    vlog.debug("A double press put back did not come back");
  }
  if (!flushing_ && (waiting_ || !held_.empty())) {
    hold(event);
    return;
  }
  pass(event);
}

void InputQueue::pass(GdkEvent* event) {
  std::shared_ptr<bool> alive = alive_;
  const Wait wait = waitFor(event);
  const bool reached = hooks_.handOn(event);
  if (!*alive || !reached || flushing_) return;
  waiting_ = true;
  const uint64_t question = ++question_;
  std::weak_ptr<bool> queueAlive = alive_;
  hooks_.ask(wait, [this, queueAlive, question] {
    std::shared_ptr<bool> still = queueAlive.lock();
    if (still && *still) answered(question);
  });
}

namespace {

// Whether `next` may stand for `last` and itself together: pointer motion
// to where it ended, as GDK's own queue makes it, and smooth scrolling as
// the sum of its steps, as WebKit's wheel queue makes it.
bool mergeable(const GdkEvent* last, const GdkEvent* next) {
  if (last->type != next->type || last->any.window != next->any.window ||
      gdk_event_get_device(last) != gdk_event_get_device(next))
    return false;
  if (next->type == GDK_MOTION_NOTIFY) return true;
  return next->type == GDK_SCROLL && last->scroll.direction == GDK_SCROLL_SMOOTH &&
         next->scroll.direction == GDK_SCROLL_SMOOTH && last->scroll.state == next->scroll.state &&
         !last->scroll.is_stop && !next->scroll.is_stop;
}

}  // namespace

void InputQueue::hold(GdkEvent* event) {
  if (!held_.empty() && mergeable(held_.back(), event)) {
    GdkEvent* last = held_.back();
    GdkEvent* merged = gdk_event_copy(event);
    if (event->type == GDK_SCROLL) {
      merged->scroll.delta_x += last->scroll.delta_x;
      merged->scroll.delta_y += last->scroll.delta_y;
    }
    gdk_event_free(last);
    held_.back() = merged;
    return;
  }
  held_.push_back(gdk_event_copy(event));
}

void InputQueue::answered(uint64_t question) {
  if (question != question_ || !waiting_) return;
  waiting_ = false;
  drain();
}

void InputQueue::forgetQuestion() {
  if (!waiting_) return;
  // A late answer to the old question is not taken for a new one.
  question_++;
  waiting_ = false;
  drain();
}

void InputQueue::drain() {
  if (draining_) return;
  draining_ = true;
  std::shared_ptr<bool> alive = alive_;
  while (!waiting_ && !expectPut_ && !held_.empty()) {
    GdkEvent* e = held_.front();
    held_.pop_front();
    // WebKit takes a press followed at GDK's head by its double press as
    // that double press alone; held here, it would see two presses.
    if (e->type == GDK_BUTTON_PRESS && !held_.empty() && multiPress(held_.front()) &&
        hooks_.putAhead(held_.front())) {
      gdk_event_free(held_.front());
      held_.pop_front();
      expectPut_ = true;
    }
    pass(e);
    gdk_event_free(e);
    if (!*alive) return;
  }
  draining_ = false;
}

void InputQueue::flush() {
  std::shared_ptr<bool> alive = alive_;
  // Nothing handed on now waits for an answer, nor holds what comes meanwhile.
  flushing_ = true;
  expectPut_ = false;
  while (!held_.empty()) {
    GdkEvent* e = held_.front();
    held_.pop_front();
    hooks_.handOn(e);
    gdk_event_free(e);
    if (!*alive) return;
  }
  flushing_ = false;
  question_++;
  waiting_ = false;
}

struct InputOrder::Window {
  GtkWidget* view = nullptr;
  bool reached = false;  // the view saw the event being handed on
  SignalConnection viewEvent;
  std::unique_ptr<InputQueue> queue;
};

InputOrder& InputOrder::inst() {
  // Never destroyed: windows may outlive static destruction at exit.
  static InputOrder* order = new InputOrder;
  return *order;
}

InputOrder::InputOrder() { install(true); }

InputOrder::~InputOrder() = default;

void InputOrder::add(GtkWidget* toplevel, GtkWidget* view, Ask ask) {
  auto w = std::make_unique<Window>();
  Window* raw = w.get();
  raw->view = view;
  raw->viewEvent = SignalConnection(
      view, g_signal_connect(view, "event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                               static_cast<Window*>(data)->reached = true;
                               return FALSE;
                             }),
                             raw));
  InputQueue::Hooks hooks;
  hooks.handOn = [this, raw](GdkEvent* e) {
    // The window, its queue and this closure may go during the dispatch:
    // nothing captured is read after it.
    InputOrder* self = this;
    Window* window = raw;
    const bool before = window->reached;
    window->reached = false;
    self->dispatchOn(e);
    bool reached = false;
    for (const auto& [top, w] : self->windows_)
      if (w.get() == window) {
        reached = window->reached;
        window->reached = before || reached;
      }
    return reached;
  };
  hooks.ask = std::move(ask);
  hooks.putAhead = [](GdkEvent* e) {
    if (GdkEvent* head = gdk_event_peek()) {
      gdk_event_free(head);
      return false;
    }
    gdk_event_put(e);
    return true;
  };
  raw->queue = std::make_unique<InputQueue>(std::move(hooks));
  windows_[toplevel] = std::move(w);
}

void InputOrder::remove(GtkWidget* toplevel) {
  auto it = windows_.find(toplevel);
  if (it == windows_.end()) return;
  // Nothing the user did is lost with the window: what it held goes on.
  std::unique_ptr<Window> w = std::move(it->second);
  windows_.erase(it);
  ui::guarded(vlog, "Input of a window that goes", [&] { w->queue->flush(); });
}

void InputOrder::forgetQuestion(GtkWidget* toplevel) {
  auto it = windows_.find(toplevel);
  if (it != windows_.end()) it->second->queue->forgetQuestion();
}

bool InputOrder::waiting(GtkWidget* toplevel) const {
  auto it = windows_.find(toplevel);
  return it != windows_.end() && it->second->queue->waiting();
}

InputOrder::Window* InputOrder::windowOf(GdkEvent* event) const {
  GdkWindow* window = event->any.window;
  if (!window) return nullptr;
  gpointer widget = nullptr;
  gdk_window_get_user_data(gdk_window_get_toplevel(window), &widget);
  auto it = windows_.find(static_cast<GtkWidget*>(widget));
  return it == windows_.end() ? nullptr : it->second.get();
}

bool InputOrder::filterEvent(GdkEvent* event) {
  if (!ordered(event->type)) return false;
  Window* w = windowOf(event);
  if (!w) return false;
  w->queue->take(event);
  return true;
}

}  // namespace host
