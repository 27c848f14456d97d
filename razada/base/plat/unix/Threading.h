#pragma once

#include <pthread.h>

#include <cstdint>

#include "plat/String.h"

namespace plat {

// The shared attribute that makes system mutexes recursive, made once.
pthread_mutexattr_t* recursiveMutexAttr();

// A recursive mutex: a thread that holds it may take it again.
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }
  pthread_mutex_t* native() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

// Holds a mutex for the life of a scope.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// A condition variable used with one mutex (not owned).
class Condition {
 public:
  explicit Condition(Mutex* mutex);
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  // Waits with the mutex held (taken once by the caller). Only -1 (no time
  // limit) is supported; returns true.
  bool wait(int timeoutMs = -1);
  void signal() { pthread_cond_signal(&cond_); }
  void broadcast() { pthread_cond_broadcast(&cond_); }

 private:
  Mutex* mutex_;
  pthread_cond_t cond_;
};

class Thread;

// The work of a thread that is not a subclass of Thread.
class ThreadRunner {
 public:
  virtual ~ThreadRunner();
  virtual void run(Thread* thread) = 0;
};

class Thread {
 public:
  enum State : int32_t { kNew = 0, kRunning = 1, kStopped = 2, kJoined = 3, kNative = 4 };

  explicit Thread(const char* name, ThreadRunner* runner = nullptr);
  // A record for a thread created elsewhere.
  struct NativeTag {};
  Thread(NativeTag, pthread_t handle);
  // Joins; a subclass whose run() uses its own members joins in its own
  // destructor, before they go.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the system thread once; later calls do nothing. Throws
  // plat::SystemException when the system cannot create the thread, which
  // then stays new.
  void start();
  // Waits for the thread's end. Null for native and self-deleting threads.
  Thread* join();
  // The object deletes itself when its work ends and can no longer be
  // joined; one whose work has already ended is deleted at once. Not for
  // native records.
  void setDeleteWhenDone();

  const char* name() const { return name_.c_str(); }
  pthread_t handle() const { return handle_; }
  State state();

 protected:
  // By default the runner's work, or nothing.
  virtual void run();

 private:
  static void* threadMain(void* self);
  void logEvent(const char* event, const char* detail = nullptr);

  String name_;
  pthread_t handle_ = 0;
  ThreadRunner* runner_ = nullptr;
  Mutex lock_;
  State state_ = kNew;
  bool deleteWhenDone_ = false;
};

// The Thread of the calling thread; a native record for threads that no
// Thread started, made on the first call.
Thread* currentThread();

namespace detail {
// Test seam: the call that creates system threads (pthread_create by default).
using ThreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
void setThreadCreateFn(ThreadCreateFn fn);
}  // namespace detail

}  // namespace plat
