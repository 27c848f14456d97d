#include "plat/Timer.h"

#include "plat/Assert.h"

namespace plat {

namespace {

// The calling thread's current manager.
thread_local TimerManager* thrInst = nullptr;

}  // namespace

Timer::Callback::~Callback() = default;

TimerManager::Callback::~Callback() = default;

Timer::~Timer() { cancel(); }

void Timer::start(int32_t ms) {
  if (manager_) manager_->remove(this);
  TimerManager::current().add(this, ms);
}

void Timer::cancel() {
  if (manager_) manager_->remove(this);
}

int64_t Timer::remaining() const {
  const TimerManager* m = manager_ ? manager_ : TimerManager::currentOrNull();
  return due_ - (m ? m->monotonicNow() : plat::monotonicNow());
}

TimerManager::TimerManager(bool nested, const Clock* clock) : previous_(thrInst), clock_(clock) {
  PLAT_ASSERT(nested || !thrInst);
  thrInst = this;
}

TimerManager::~TimerManager() {
  for (Timer* t = head_; t;) {
    Timer* next = t->next_;
    t->next_ = t->prev_ = nullptr;
    t->manager_ = nullptr;
    t = next;
  }
  head_ = tail_ = nullptr;
  for (uint32_t i = 0; i < dueQueue_.size(); ++i) dueQueue_[i]->manager_ = nullptr;
  dueQueue_.clear();
  PLAT_ASSERT(thrInst == this);
  thrInst = previous_;
}

TimerManager* TimerManager::currentOrNull() { return thrInst; }

TimerManager& TimerManager::current() {
  PLAT_ASSERT(thrInst);
  return *thrInst;
}

int32_t TimerManager::waitMs(int64_t due, int64_t now) {
  int64_t delta;
  if (__builtin_sub_overflow(due, now, &delta)) delta = due > now ? INT64_MAX : INT64_MIN;
  if (delta <= 0) return 0;
  if (delta > int64_t{INT32_MAX} * kTicksPerMs) return INT32_MAX;
  return static_cast<int32_t>((delta + 9999) / kTicksPerMs);
}

void TimerManager::insertSorted(Timer* timer) {
  // Before the first later timer, so equal due times keep their start order.
  Timer* after = head_;
  while (after && after->due_ <= timer->due_) after = after->next_;
  timer->next_ = after;
  timer->prev_ = after ? after->prev_ : tail_;
  if (timer->prev_)
    timer->prev_->next_ = timer;
  else
    head_ = timer;
  if (after)
    after->prev_ = timer;
  else
    tail_ = timer;
}

void TimerManager::unlink(Timer* timer) {
  if (timer->prev_)
    timer->prev_->next_ = timer->next_;
  else
    head_ = timer->next_;
  if (timer->next_)
    timer->next_->prev_ = timer->prev_;
  else
    tail_ = timer->prev_;
  timer->next_ = timer->prev_ = nullptr;
}

void TimerManager::notifyEarliest() {
  callback_->earliestChanged(head_ ? waitMs(head_->due_, monotonicNow()) : -1);
}

void TimerManager::add(Timer* timer, int32_t ms) {
  const int64_t now = monotonicNow();
  timer->intervalMs_ = ms;
  timer->due_ = now + int64_t{ms} * kTicksPerMs;
  timer->manager_ = this;
  insertSorted(timer);
  if (head_ == timer && callback_) callback_->earliestChanged(waitMs(timer->due_, now));
}

void TimerManager::remove(Timer* timer) {
  const bool wasHead = head_ == timer;
  if (wasHead || timer->prev_)
    unlink(timer);
  else
    dueQueue_.remove(timer);
  timer->manager_ = nullptr;
  if (wasHead && callback_) notifyEarliest();
}

int32_t TimerManager::processTimers() {
  if (!head_) return -1;
  const int64_t now = monotonicNow();
  const int32_t wait = waitMs(head_->due_, now);
  if (wait >= 1) return wait;

  // The queue is empty here unless a callback runs this manager again from
  // inside; the outer run's timers then stay queued and fire in this run.
  while (head_ && head_->due_ <= now) {
    Timer* t = head_;
    unlink(t);
    dueQueue_.pushBack(t);
  }
  while (!dueQueue_.empty()) {
    Timer* t = dueQueue_.front();
    dueQueue_.popFront();
    t->manager_ = nullptr;
    if (!t->callback_->timerExpired(t) || t->manager_) continue;
    // Keep the phase while the loop keeps up; after a stall restart from
    // the present instead of firing repeatedly to catch up.
    const int64_t interval = int64_t{t->intervalMs_} * kTicksPerMs;
    const int64_t later = monotonicNow();
    int64_t due = t->due_ + interval;
    if (due <= later) due = later + interval;
    t->due_ = due;
    t->manager_ = this;
    insertSorted(t);
  }
  if (callback_) notifyEarliest();
  return 0;
}

int32_t TimerManager::nextWaitMs(int64_t* nowOut) const {
  if (!head_ && !nowOut) return -1;
  const int64_t now = monotonicNow();
  if (nowOut) *nowOut = now;
  return head_ ? waitMs(head_->due_, now) : -1;
}

}  // namespace plat
