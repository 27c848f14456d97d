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
// answered, the pointer on a queue of its own and the wheel on a third, so
// a click made after keys still waiting there reaches the page before them;
// and the session's key handler sends keys to the server at once, ahead of
// a click still on its way through the page. So each event that reached the
// page's view is followed by a question to the page, and the window's next
// events wait until the page has answered it: the page has then handled
// everything handed to it before, and WebKit's queues are empty again.
// Events of one kind in a row wait no longer than WebKit's own queues would
// make them.
class InputQueue {
 public:
  // What a question waits for.
  enum class Wait {
    // The page has handled what it was given.
    kHandled,
    // And drawn the frame after it: WebKit answers a hover of the pointer
    // only with the next frame, and the wheel goes to the page by way of
    // other threads.
    kDrawn,
  };
  static Wait waitFor(const GdkEvent* event);

  struct Hooks {
    // Hands the event on to the rest of the dispatch; true when it reached
    // the page's view.
    std::function<bool(GdkEvent*)> handOn;
    // Asks the page to call `answer` once it has done what `wait` says;
    // `answer` may come at once, later, or after this queue has gone.
    std::function<void(Wait wait, std::function<void()> answer)> ask;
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
  // What the page was asked will not be answered: it ended or another
  // took its place, or it stopped drawing (hidden). A page that is slow to
  // answer, or does not respond at all while its process lives, is waited
  // for: WebKit would hold what it is not ready for as well.
  void forgetQuestion();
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
  bool flushing_ = false;
  uint64_t question_ = 0;
  // Cleared when this goes: a hook may end the window, and with it this.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The process's input ordering: an application event filter ahead of every
// other (the session's key handler included) that keeps each interface
// window's input in an InputQueue.
class InputOrder : private ui::AppEventFilter {
 public:
  using Ask = std::function<void(InputQueue::Wait wait, std::function<void()> answer)>;
  // Installed on first use, before any window registers.
  static InputOrder& inst();

  // The top-level window's input goes through its queue from now on; view
  // is the widget that hands input to the page, ask asks the page.
  void add(GtkWidget* toplevel, GtkWidget* view, Ask ask);
  // Hands on what the window's queue holds and forgets the window.
  void remove(GtkWidget* toplevel);
  void forgetQuestion(GtkWidget* toplevel);
  // Whether the window's input waits for the page's answer.
  bool waiting(GtkWidget* toplevel) const;

 private:
  struct Window;
  InputOrder();
  ~InputOrder() override;

  bool filterEvent(GdkEvent* event) override;
  Window* windowOf(GdkEvent* event) const;

  std::map<GtkWidget*, std::unique_ptr<Window>> windows_;
};

}  // namespace host
