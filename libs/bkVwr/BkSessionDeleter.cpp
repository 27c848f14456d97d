#include "bkVwr/BkSessionDeleter.h"

#include <algorithm>

#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace bkVwr {

namespace {
plat::LogSrc vlog("BkSessionDeleter");
}  // namespace

BkSessionDeleter::DeletionCallback::~DeletionCallback() = default;

BkSessionDeleter::Deletion::Deletion(BkSessionDeleter* owner, const char* teamId)
    : owner_(owner), ops_(owner->client_, owner->credPdr_, teamId, this) {}

BkSessionDeleter::Deletion::~Deletion() = default;

void BkSessionDeleter::Deletion::deleted() { owner_->finished(this, true); }

void BkSessionDeleter::Deletion::failed(const hosted::HostedException&) {
  owner_->finished(this, false);
}

BkSessionDeleter::BkSessionDeleter(hostedremoteaccess::CapsClient& client,
                                   hostedremoteaccess::CapsCredProvider* credPdr,
                                   DeletionCallback* callback)
    : client_(client), credPdr_(credPdr), callback_(callback) {}

BkSessionDeleter::~BkSessionDeleter() = default;

void BkSessionDeleter::deleteSession(const char* teamId, const char* sessionId,
                                     const char* reason) {
  auto deletion = std::make_unique<Deletion>(this, teamId);
  try {
    deletion->ops().remove(sessionId, reason);
  } catch (const plat::Exception& e) {
    vlog.error("Failed to delete Beckon session: %s", e.msg());
    if (callback_) callback_->deletionFinished(false);
    return;
  }
  pending_.push_back(std::move(deletion));
}

void BkSessionDeleter::finished(Deletion* deletion, bool success) {
  auto it = std::find_if(pending_.begin(), pending_.end(),
                         [&](const std::unique_ptr<Deletion>& d) { return d.get() == deletion; });
  if (it == pending_.end()) return;
  // The deletion's request has reported: it and its operations may go now.
  std::unique_ptr<Deletion> done = std::move(*it);
  pending_.erase(it);
  if (callback_) callback_->deletionFinished(success);
}

}  // namespace bkVwr
