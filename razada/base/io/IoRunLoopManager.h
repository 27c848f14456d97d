#pragma once

#include <cstdint>
#include <map>

#include "io/FdManager.h"
#include "plat/Timer.h"

typedef struct _GSource GSource;
typedef struct _GMainContext GMainContext;

namespace io {

// The descriptor manager of a thread that runs a GLib main context (the
// GTK loop): one GLib source watches every handler's descriptor and carries
// the thread's earliest timer as its ready time; the common dispatch runs
// from it.
class IoRunLoopManager : public FdManager, private plat::TimerManager::Callback {
 public:
  // Serves the calling thread's default main context.
  explicit IoRunLoopManager(bool nested = false);
  ~IoRunLoopManager() override;

  GMainContext* context() const { return context_; }
  // Moves the source's ready time to now + ms; negative: no timer.
  virtual void setNextFire(int32_t ms);
  // Test hook: whether a handler has a watch record.
  bool hasRecord(FdHandler* handler) const { return socks_.count(handler) != 0; }

  // One iteration of the context (what a test or a modal loop does).
  bool iterate(bool mayBlock);

 protected:
  bool updateInterest(FdHandler* handler, bool read, bool write, bool exception, bool accept,
                      bool addressChange) override;

 private:
  static constexpr unsigned kRead = 1, kConnect = 4, kWrite = 8;
  struct Record {
    int fd;
    FdHandler* handler;
    unsigned callbacks;
    void* tag;
  };
  struct Source;

  void earliestChanged(int32_t waitMs) override;
  void removeRecord(FdHandler* handler);
  static int sourceDispatch(GSource* source, int (*)(void*), void*);
  void onDispatch();

  std::map<FdHandler*, Record> socks_;
  GMainContext* context_;
  GSource* source_;
  bool rearmed_ = false;
};

}  // namespace io
