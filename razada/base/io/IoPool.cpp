#include "io/IoPool.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "plat/Assert.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"

namespace io {

namespace {
plat::LogSrc vlog("IoPool");

bool sameName(const plat::String& a, const char* b) {
  if (a.isNull() || !b) return a.isNull() && !b;
  return std::strcmp(a.get(), b) == 0;
}
}  // namespace

IoPool::Factory::~Factory() = default;

// ---- the pool ----

IoPool::IoPool(Factory* factory, int32_t maxIdle, int32_t idleTimeoutMs)
    : factory_(factory), maxIdle_(maxIdle), idleTimeoutMs_(idleTimeoutMs), idleTimer_(this), activeTimer_(this) {}

IoPool::~IoPool() {
  if (!idle_.empty()) {
    vlog.debug("Open Ios in pool at shutdown: %d", static_cast<int>(idle_.size()));
    for (const IdleEntry& e : idle_) vlog.debug("  %s", e.name.c_str());
  }
  PLAT_ASSERTF(active_.empty() && waiting_.empty(), "activeConns.empty() && waitingConns.empty()");
  idleTimer_.cancel();
  activeTimer_.cancel();
  while (!idle_.empty()) takeIdle(idle_.begin(), true);
}

int64_t IoPool::now() const { return plat::TimerManager::current().monotonicNow(); }

void IoPool::armFor(plat::Timer& timer, int64_t due) {
  int64_t ticks = due - now();
  int64_t ms = ticks <= 0 ? 0 : (ticks + plat::kTicksPerMs - 1) / plat::kTicksPerMs;
  timer.start(static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX)));
}

IoPool::PoolConnector* IoPool::getConnector(const char* name, uint32_t waitMs) {
  return new PoolConnector(this, name, waitMs);
}

int64_t IoPool::newConnectionTime(IoConnector* connector) {
  auto* pc = dynamic_cast<PoolConnector*>(connector);
  return pc ? pc->newConnectionTime() : -1;
}

void IoPool::addActive(const char* name, Io* io, IoConnector* ioc, uint32_t waitMs) {
  const int64_t deadline = now() + static_cast<int64_t>(waitMs) * plat::kTicksPerMs;
  active_.push_back(ActiveEntry{plat::String(name), io, ioc, deadline});
  if (active_.size() == 1) armFor(activeTimer_, deadline);
}

IoPool::ActiveList::iterator IoPool::findActive(Io* io, IoConnector* ioc) {
  return std::find_if(active_.begin(), active_.end(),
                      [&](const ActiveEntry& e) { return e.io == io && e.ioc == ioc; });
}

bool IoPool::hasActiveName(const char* name) const {
  return std::any_of(active_.begin(), active_.end(), [&](const ActiveEntry& e) { return sameName(e.name, name); });
}

void IoPool::removeActive(ActiveList::iterator it) {
  const bool first = it == active_.begin();
  active_.erase(it);
  if (first) {
    if (active_.empty())
      activeTimer_.cancel();
    else
      armFor(activeTimer_, active_.front().deadline);
  }
  wakeWaiters();
}

void IoPool::wakeWaiters() {
  for (size_t i = 0; i < waiting_.size();) {
    PoolConnector* pc = waiting_[i];
    if (hasActiveName(pc->name())) {
      i++;
      continue;
    }
    waiting_.erase(waiting_.begin() + static_cast<long>(i));
    pc->wake();
  }
}

IoPool::IdleList::iterator IoPool::findIdle(Io* io) {
  return std::find_if(idle_.begin(), idle_.end(), [&](const IdleEntry& e) { return e.iop.get() == io; });
}

Io* IoPool::takeIdle(IdleList::iterator it, bool end) {
  const bool oldest = it == idle_.begin();
  Io* io = it->iop.release();
  io->setHandler(nullptr, false);
  idle_.erase(it);
  if (oldest) {
    if (idle_.empty())
      idleTimer_.cancel();
    else
      armFor(idleTimer_, idle_.front().stored + static_cast<int64_t>(std::max(idleTimeoutMs_, 0)) * plat::kTicksPerMs);
  }
  if (end) {
    io->shutdown(false, false);
    return nullptr;
  }
  return io;
}

void IoPool::removeWaiting(PoolConnector* pc) {
  auto it = std::find(waiting_.begin(), waiting_.end(), pc);
  if (it != waiting_.end()) waiting_.erase(it);
}

bool IoPool::isWaiting(PoolConnector* pc) const {
  return std::find(waiting_.begin(), waiting_.end(), pc) != waiting_.end();
}

plat::String IoPool::unusableReason(Io* io) {
  rdr::InStream& in = io->in();
  try {
    if (in.nUnread() > 0) return plat::String("extra data sent");
    // No rewind may bring back bytes the last user already consumed.
    in.setCheckpoint();
    if (in.check(false, 1)) return plat::String("extra data sent");
  } catch (rdr::EndOfStream&) {
    return plat::String("end of stream");
  } catch (plat::Exception& e) {
    return plat::DString("read error: %s", e.msg()).take();
  }
  return plat::String();
}

void IoPool::release(const char* name, Io* io) {
  plat::String why = unusableReason(io);
  if (why) {
    vlog.debug("Not storing Io to %s in pool, %s", name, why.c_str());
    auto a = findActive(io, nullptr);
    if (a != active_.end()) removeActive(a);
    io->shutdown(false, false);
    return;
  }
  for (PoolConnector* pc : waiting_) {
    if (!sameName(plat::String(pc->name()), name)) continue;
    vlog.debug("Immediately re-using open Io to %s", name);
    removeWaiting(pc);
    auto a = findActive(io, nullptr);
    // The entry moves to the new user without waking anyone in between.
    if (a != active_.end()) {
      const bool first = a == active_.begin();
      active_.erase(a);
      if (first) {
        if (active_.empty())
          activeTimer_.cancel();
        else
          armFor(activeTimer_, active_.front().deadline);
      }
    }
    addActive(name, io, nullptr, pc->waitMs());
    pc->hand(io);
    return;
  }
  auto a = findActive(io, nullptr);
  if (a != active_.end()) removeActive(a);
  PLAT_ASSERTF(findIdle(io) == idle_.end(), "getIdle(io) == idleConns.end()");
  PLAT_ASSERTF(findActive(io, nullptr) == active_.end(), "getActive(io, 0) == activeConns.end()");
  const auto sameDest =
      std::count_if(idle_.begin(), idle_.end(), [&](const IdleEntry& e) { return sameName(e.name, name); });
  if (sameDest >= maxIdle_) {
    vlog.debug("Not storing Io to %s in pool, connection limit reached", name);
    io->shutdown(false, false);
    return;
  }
  idle_.push_back(IdleEntry{plat::String(name), IoHandle(io), now()});
  io->setHandler(this, true);
  if (idle_.size() == 1)
    armFor(idleTimer_, idle_.front().stored + static_cast<int64_t>(std::max(idleTimeoutMs_, 0)) * plat::kTicksPerMs);
}

void IoPool::discard(Io* io, const char* reason) {
  auto a = findActive(io, nullptr);
  if (a == active_.end()) return;
  vlog.debug("Discarding Io to %s from pool, %s", a->name.c_str(), reason);
  removeActive(a);
}

void IoPool::closeIdle() {
  idleTimer_.cancel();
  while (!idle_.empty()) takeIdle(idle_.begin(), true);
}

void IoPool::ioReadable(Io* io) {
  auto it = findIdle(io);
  PLAT_ASSERTF(it != idle_.end(), "i != idleConns.end()");
  plat::String why = unusableReason(io);
  if (!why) return;
  vlog.debug("Removing Io to %s from pool", it->name.c_str());
  vlog.verbose("  %s", strcmp(why.c_str(), "extra data sent") == 0 ? "unexpected data" : why.c_str());
  takeIdle(it, true);
}

void IoPool::ioShutdown(Io* io) {
  auto it = findIdle(io);
  PLAT_ASSERTF(it != idle_.end(), "i != idleConns.end()");
  vlog.debug("Removing Io to %s from pool, unexpected shutdown", it->name.c_str());
  // It is ending itself: let go of it without ending it again.
  const bool oldest = it == idle_.begin();
  it->iop.release();
  idle_.erase(it);
  if (oldest) {
    if (idle_.empty())
      idleTimer_.cancel();
    else
      armFor(idleTimer_, idle_.front().stored + static_cast<int64_t>(std::max(idleTimeoutMs_, 0)) * plat::kTicksPerMs);
  }
}

bool IoPool::timerExpired(plat::Timer* timer) {
  const int64_t t = now();
  if (timer == &idleTimer_) {
    const int64_t timeout = static_cast<int64_t>(std::max(idleTimeoutMs_, 0)) * plat::kTicksPerMs;
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (t - it->stored >= timeout) {
        vlog.debug("Removing Io to %s from pool, idle time reached", it->name.c_str());
        auto next = std::next(it);
        takeIdle(it, true);
        it = next;
      } else {
        ++it;
      }
    }
    if (!idle_.empty()) armFor(idleTimer_, idle_.front().stored + timeout);
    return false;
  }
  for (auto it = active_.begin(); it != active_.end();) {
    if (it->deadline <= t) {
      bool waiter = false;
      for (PoolConnector* pc : waiting_)
        if (sameName(it->name, pc->name())) waiter = true;
      if (waiter) vlog.debug("Open Io to %s exceeded wait time", it->name.c_str());
      it = active_.erase(it);
    } else {
      ++it;
    }
  }
  if (!active_.empty()) armFor(activeTimer_, active_.front().deadline);
  wakeWaiters();
  return false;
}

// ---- the pool connector ----

IoPool::PoolConnector::PoolConnector(IoPool* pool, const char* name, uint32_t waitMs)
    : pool_(pool), name_(name), waitMs_(waitMs), waitCallback_{}, waitTimer_(&waitCallback_) {
  waitCallback_.owner = this;
}

IoPool::PoolConnector::~PoolConnector() {
  cancel();
  waitTimer_.cancel();
}

void IoPool::PoolConnector::hand(Io* io) { notifyConnected(io); }

void IoPool::PoolConnector::wake() {
  waitTimer_.cancel();
  startTimer_.start(0);
}

void IoPool::PoolConnector::start() {
  for (auto it = pool_->idle_.begin(); it != pool_->idle_.end(); ++it) {
    if (!sameName(it->name, name_.get())) continue;
    vlog.debug("Re-using open Io to %s", name_.c_str());
    Io* io = pool_->takeIdle(it, false);
    pool_->addActive(name_.get(), io, nullptr, waitMs_);
    notifyConnected(io);
    return;
  }
  if (pool_->hasActiveName(name_.get())) {
    vlog.debug("Waiting to re-use open Io to %s", name_.c_str());
    PLAT_ASSERTF(!pool_->isWaiting(this), "getWaiting(pc) == waitingConns.end()");
    pool_->waiting_.push_back(this);
    waitTimer_.start(static_cast<int32_t>(std::min<uint64_t>(2ull * waitMs_, INT32_MAX)));
    return;
  }
  vlog.debug("Creating new Io to %s", name_.c_str());
  makeNew();
}

void IoPool::PoolConnector::makeNew() {
  try {
    if (inner_) {
      auto a = pool_->findActive(nullptr, inner_.get());
      inner_.reset();
      if (a != pool_->active_.end()) pool_->removeActive(a);
    }
    inner_.reset(pool_->factory_->makeConnector(name_.get()));
    inner_->connect(static_cast<IoConnected*>(this));
    newConnectionTime_ = pool_->now();
    pool_->addActive(name_.get(), nullptr, inner_.get(), waitMs_);
  } catch (plat::Exception& e) {
    cancel();
    notifyFailed(e);
  }
}

bool IoPool::PoolConnector::WaitCallback::timerExpired(plat::Timer*) {
  vlog.debug("Timed out waiting to re-use open Io to %s, making new Io", owner->name_.c_str());
  owner->pool_->removeWaiting(owner);
  owner->makeNew();
  return false;
}

bool IoPool::PoolConnector::timerExpired(plat::Timer* timer) { return IoConnectorBase::timerExpired(timer); }

void IoPool::PoolConnector::cancel() { detach(); }

std::unique_ptr<IoConnector> IoPool::PoolConnector::detach() {
  pool_->removeWaiting(this);
  waitTimer_.cancel();
  std::unique_ptr<IoConnector> gone;
  if (inner_) {
    auto a = pool_->findActive(nullptr, inner_.get());
    gone = std::move(inner_);
    if (a != pool_->active_.end()) pool_->removeActive(a);
  }
  return gone;
}

void IoPool::PoolConnector::ioConnected(IoConnector*, Io* io) {
  auto a = pool_->findActive(nullptr, inner_.get());
  // The entry becomes the connection's; nobody is woken in between.
  if (a != pool_->active_.end()) {
    a->io = io;
    a->ioc = nullptr;
    a->deadline = pool_->now() + static_cast<int64_t>(waitMs_) * plat::kTicksPerMs;
    a->name = plat::String(name_.get());
    // Keep creation order: move it to the end, as a new entry.
    pool_->active_.splice(pool_->active_.end(), pool_->active_, a);
    if (!pool_->active_.empty()) pool_->armFor(pool_->activeTimer_, pool_->active_.front().deadline);
  } else {
    pool_->addActive(name_.get(), io, nullptr, waitMs_);
  }
  inner_.reset();
  notifyConnected(io);
}

void IoPool::PoolConnector::ioConnectFailed(IoConnector*, const plat::Exception& reason) {
  // The reason may live in the inner connector: it stays until the failure
  // has been reported, so that the caller sees the failure's own type (a
  // proxy's refusal above all), not a copy of its base.
  std::unique_ptr<IoConnector> inner = detach();
  notifyFailed(reason);
}

}  // namespace io
