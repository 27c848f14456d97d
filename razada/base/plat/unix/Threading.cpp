#include "plat/unix/Threading.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"

namespace plat {

namespace {

LogSrc vlog("Threading");

pthread_once_t attrOnce = PTHREAD_ONCE_INIT;
pthread_mutexattr_t recursiveAttr;

void initRecursiveAttr() {
  pthread_mutexattr_init(&recursiveAttr);
  if (pthread_mutexattr_settype(&recursiveAttr, PTHREAD_MUTEX_RECURSIVE) != 0) {
    static const char kWarning[] =
        "WARNING: system libpthread has no recursive mutexes; deadlock may result.";
    std::fwrite(kWarning, 1, sizeof kWarning - 1, stderr);
  }
}

// The thread-local slot holding each thread's Thread. Native records belong
// to the slot and go with their thread; started threads have owners and
// clear the slot themselves before they end.
pthread_once_t slotOnce = PTHREAD_ONCE_INIT;
pthread_key_t slotKey;

void deleteNativeRecord(void* p) {
  auto* thread = static_cast<Thread*>(p);
  if (thread->state() == Thread::kNative) std::unique_ptr<Thread> owned(thread);
}

void initSlot() { PLAT_ASSERT(pthread_key_create(&slotKey, deleteNativeRecord) == 0); }

pthread_key_t currentSlot() {
  pthread_once(&slotOnce, initSlot);
  return slotKey;
}

detail::ThreadCreateFn threadCreate = pthread_create;

}  // namespace

namespace detail {
void setThreadCreateFn(ThreadCreateFn fn) { threadCreate = fn ? fn : pthread_create; }
}  // namespace detail

pthread_mutexattr_t* recursiveMutexAttr() {
  pthread_once(&attrOnce, initRecursiveAttr);
  return &recursiveAttr;
}

Mutex::Mutex() { pthread_mutex_init(&mutex_, recursiveMutexAttr()); }

Mutex::~Mutex() { pthread_mutex_destroy(&mutex_); }

Condition::Condition(Mutex* mutex) : mutex_(mutex) { pthread_cond_init(&cond_, nullptr); }

Condition::~Condition() { pthread_cond_destroy(&cond_); }

bool Condition::wait(int timeoutMs) {
  PLAT_ASSERTF(timeoutMs == -1, "Condition timed wait not implemented yet");
  pthread_cond_wait(&cond_, mutex_->native());
  return true;
}

ThreadRunner::~ThreadRunner() = default;

Thread::Thread(const char* name, ThreadRunner* runner) : name_(strDup(name)), runner_(runner) {
  logEvent("created");
}

Thread::Thread(NativeTag, pthread_t handle)
    : name_(strDup("Native")), handle_(handle), state_(kNative) {
  logEvent("native");
}

Thread::~Thread() {
  logEvent("destroy");
  join();
  logEvent("destroyed");
}

void Thread::logEvent(const char* event, const char* detail) {
  vlog.debug("%-9s %s %lx%s%s", event, name_.c_str(), static_cast<unsigned long>(handle_),
             detail ? ": " : "", detail ? detail : "");
}

Thread::State Thread::state() {
  MutexLock l(lock_);
  return state_;
}

void Thread::run() {
  if (runner_) runner_->run(this);
}

void Thread::start() {
  MutexLock l(lock_);
  if (state_ != kNew) return;
  // The lock is held until the state is set, so the new thread cannot see
  // the object half-started; a failed creation leaves it new.
  pthread_t handle;
  const int err = threadCreate(&handle, nullptr, threadMain, this);
  if (err != 0) throw SystemException("pthread_create", err);
  handle_ = handle;
  state_ = kRunning;
}

void* Thread::threadMain(void* arg) {
  auto* self = static_cast<Thread*>(arg);
  pthread_setspecific(currentSlot(), self);
  {
    // The handle is read under the lock, after start() has stored it.
    MutexLock l(self->lock_);
  }
  self->logEvent("started");
  try {
    self->run();
    self->logEvent("stopped");
  } catch (Exception& e) {
    self->logEvent("failed", e.msg());
  }
  pthread_setspecific(currentSlot(), nullptr);

  bool deleteSelf;
  {
    MutexLock l(self->lock_);
    self->state_ = kStopped;
    deleteSelf = self->deleteWhenDone_;
  }
  if (deleteSelf) {
    pthread_detach(self->handle_);
    std::unique_ptr<Thread> owned(self);
  }
  return nullptr;
}

Thread* Thread::join() {
  bool started;
  pthread_t handle;
  {
    MutexLock l(lock_);
    if (deleteWhenDone_ || state_ == kNative) return nullptr;
    if (state_ == kJoined) return this;
    started = state_ == kRunning || state_ == kStopped;
    handle = handle_;
  }
  logEvent("join");
  if (started) pthread_join(handle, nullptr);
  {
    MutexLock l(lock_);
    state_ = kJoined;
  }
  logEvent("joined");
  return this;
}

void Thread::setDeleteWhenDone() {
  bool ended, unjoined;
  {
    MutexLock l(lock_);
    PLAT_ASSERT(state_ != kNative);
    deleteWhenDone_ = true;
    unjoined = state_ == kStopped;
    ended = unjoined || state_ == kJoined;
  }
  if (ended) {
    // The work is over and the thread main has already looked at the flag.
    if (unjoined) pthread_detach(handle_);
    std::unique_ptr<Thread> owned(this);
  }
}

Thread* currentThread() {
  const pthread_key_t key = currentSlot();
  if (auto* thread = static_cast<Thread*>(pthread_getspecific(key))) return thread;
  auto record = std::make_unique<Thread>(Thread::NativeTag{}, pthread_self());
  pthread_setspecific(key, record.get());
  return record.release();
}

}  // namespace plat
