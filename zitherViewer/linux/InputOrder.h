#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "GRef.h"
#include "ui/gtk/AppEventFilter.h"

typedef union _GdkEvent GdkEvent;
typedef struct _GtkWidget GtkWidget;

namespace host {

// The input of one window in the order the X server gave it. WebKit hands
// keys to the web process one at a time, each once the previous one is
// answered, and the pointer on a queue of its own, so a click made after
// keys still waiting there reaches the page before them; and the session's
// key handler sends keys to the server at once, ahead of a click still on
// its way through the page. So each event that reached the page's view is
// followed by a question to the page, and the window's next events wait
// until the page has answered it: the page has then handled everything
// handed to it before. Events of one kind in a row wait no longer than
// WebKit's own queues would make them.
class InputQueue {
 public:
  struct Hooks {
    // Hands the event on to the rest of the dispatch; true when it reached
    // the page's view.
    std::function<bool(GdkEvent*)> handOn;
    // Asks the page to call `answer` once it has handled what it was
    // given; `answer` may come at once, later, or after this queue has gone.
    std::function<void(std::function<void()> answer)> ask;
    // Puts the event at the head of GDK's queue; false, doing nothing,
    // when events wait there already.
    std::function<bool(GdkEvent*)> putAhead;
  };

  explicit InputQueue(Hooks hooks);
  // Frees what it still holds (hand it on first with flush).
  ~InputQueue();
  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;

  // An input event of the window from GDK: handed on now, or held (a copy)
  // behind what waits.
  void take(GdkEvent* event);
  // The page ended or another took its place: what it was asked will not
  // be answered.
  void pageEnded();
  // While the page does not respond, what is held goes on at once, and so
  // does what comes: the user's input is not held back for a page that may
  // never answer.
  void setAnswering(bool answering);
  // Hands on everything held, in order, without waiting (the window goes).
  void flush();

  size_t held() const { return held_.size(); }
  bool waiting() const { return waiting_; }

 private:
  void pass(GdkEvent* event);
  void hold(GdkEvent* event);
  void answered(uint64_t question);
  void drain();

  Hooks hooks_;
  std::deque<GdkEvent*> held_;
  bool waiting_ = false;    // the page has not answered the last question
  bool expectPut_ = false;  // a double press was put back at GDK's head
  bool draining_ = false;
  bool answering_ = true;
  uint64_t question_ = 0;
  // Cleared when this goes: a hook may end the window, and with it this.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The process's input ordering: an application event filter ahead of every
// other (the session's key handler included) that keeps each interface
// window's input in an InputQueue.
class InputOrder : private ui::AppEventFilter {
 public:
  using Ask = std::function<void(std::function<void()> answer)>;
  // Installed on first use, before any window registers.
  static InputOrder& inst();

  // The top-level window's input goes through its queue from now on; view
  // is the widget that hands input to the page, ask asks the page.
  void add(GtkWidget* toplevel, GtkWidget* view, Ask ask);
  // Hands on what the window's queue holds and forgets the window.
  void remove(GtkWidget* toplevel);
  void pageEnded(GtkWidget* toplevel);
  void setAnswering(GtkWidget* toplevel, bool answering);
  // For tests: how many of the window's events wait; -1 for a window not added.
  int heldFor(GtkWidget* toplevel) const;

 private:
  struct Window;
  InputOrder();
  ~InputOrder() override;

  bool filterEvent(GdkEvent* event) override;
  Window* windowOf(GdkEvent* event) const;

  std::map<GtkWidget*, std::unique_ptr<Window>> windows_;
};

}  // namespace host
