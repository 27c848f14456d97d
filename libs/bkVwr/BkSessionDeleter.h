#pragma once

#include <memory>
#include <vector>

#include "bkVwr/BkVwrOperations.h"

namespace bkVwr {

// Deletes ended Beckon sessions at the directory for the address book,
// each with operations of its own team, and tells the result of each.
// Deleting the deleter drops the pending deletions without callbacks.
class BkSessionDeleter {
 public:
  class DeletionCallback {
   public:
    virtual ~DeletionCallback();
    virtual void deletionFinished(bool success) = 0;
  };

  // client and credPdr are not owned; credPdr may be null.
  BkSessionDeleter(hostedremoteaccess::CapsClient& client,
                   hostedremoteaccess::CapsCredProvider* credPdr, DeletionCallback* callback);
  ~BkSessionDeleter();
  BkSessionDeleter(const BkSessionDeleter&) = delete;
  BkSessionDeleter& operator=(const BkSessionDeleter&) = delete;

  // reason: "ViewerClosed", "ServerClosed" or "Unexpected". A team id that
  // cannot go into a path is refused at once: deletionFinished(false)
  // before this returns, nothing sent.
  void deleteSession(const char* teamId, const char* sessionId, const char* reason);

  size_t pending() const { return pending_.size(); }

 private:
  class Deletion : private BkVwrOpsCallback {
   public:
    Deletion(BkSessionDeleter* owner, const char* teamId);
    ~Deletion() override;
    BkVwrOperations& ops() { return ops_; }

   private:
    void created(Created&) override {}
    void renewed(int64_t, plat::SecureString&, plat::SecureString&) override {}
    void deleted() override;
    void auditSent() override {}
    void failed(const hosted::HostedException& error) override;

    BkSessionDeleter* owner_;
    BkVwrOperations ops_;
  };

  void finished(Deletion* deletion, bool success);

  hostedremoteaccess::CapsClient& client_;
  hostedremoteaccess::CapsCredProvider* credPdr_;
  DeletionCallback* callback_;
  std::vector<std::unique_ptr<Deletion>> pending_;
};

}  // namespace bkVwr
