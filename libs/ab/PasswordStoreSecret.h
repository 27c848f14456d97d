#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "ab/PasswordStoreLocal.h"

typedef struct _GAsyncResult GAsyncResult;
typedef struct _GCancellable GCancellable;
typedef struct _GList GList;
typedef struct _GObject GObject;
typedef struct _SecretCollection SecretCollection;
typedef struct _SecretService SecretService;

namespace plat {
class StringParameter;
}

namespace ab {

// The default store ("Keychain"): "passwords.json" of type "Keychain",
// sealed to the key of a random app password that the desktop's Secret
// Service keeps (service "tolmarviewer://", account "Tolmar Viewer"). The
// key is unlocked for one operation at a time: get and list answer once
// prepare has fetched the app password; set and setMany wait for the
// Secret Service before they seal anything. Every call to the service runs
// asynchronously on this thread's GLib main context, one after the other.
//
// Without a Secret Service, with the app password missing or not fitting
// the file, the saved passwords are unavailable: get answers false, new
// passwords are not kept (logged), and the file is left as it is. Nothing
// ever falls back to the reversible form.
class PasswordStoreSecret : public PasswordStore {
 public:
  static constexpr const char* kService = "tolmarviewer://";
  static constexpr const char* kAccount = "Tolmar Viewer";
  static constexpr const char* kLabel = "Tolmar Viewer password storage";

  // What the last talk with the Secret Service found.
  enum class Status {
    kUnknown,        // not asked yet
    kReady,          // the app password is there and fits the file
    kNoService,      // no Secret Service answers
    kNoAppPassword,  // the file is sealed, and the app password is gone
    kMismatch,       // the app password does not open the file
    kLocked,         // the keyring stayed locked
    kFailed,         // the service refused a request
  };

  explicit PasswordStoreSecret(os::PersistentStore* store);
  ~PasswordStoreSecret() override;

  bool get(const char* name, plat::SecureString& password) override;
  void list(std::vector<Entry>& out) override;
  bool has(const char* name) override;
  bool isEmpty() override;
  void set(const char* name, const char* password) override;
  void setMany(const std::vector<Entry>& entries) override;
  void remove(const char* name) override;
  void clear(bool forgetMaster) override;
  bool prepare(std::function<void()> ready) override;
  // False without a session bus, with no Secret Service on it (running or
  // to be started) before it was asked, and once it was found missing,
  // without the app password or refusing; still true while the keyring
  // stayed locked (a save asks again).
  bool canKeep() override;

  // Removes the app password's item from the keyring, leaving the file
  // alone: what it sealed has moved to another store.
  void forgetAppPassword();

  Status status() const { return status_; }
  // Nothing waits for the Secret Service.
  bool idle() const { return !running_ && jobs_.empty(); }
  PasswordStoreLocal& inner() { return inner_; }

  // "PasswordKeychain": the alias of the collection that keeps the app
  // password (empty: the default collection).
  static plat::StringParameter& keychainParam();

 private:
  enum class Job { kUnlock, kWrite, kDelete };
  struct Link;

  void enqueue(Job job);
  void runNext();
  void step();
  void finishJob();
  // Logs the keyring's error, then drops the job.
  void failJob(Status status, const char* action, const char* message, int code);
  // Ends the job unfinished: its new passwords are not kept.
  void dropJob(Status status);
  void setStatus(Status status);
  // The store's collection alias, from PasswordKeychain.
  plat::String alias(bool logged) const;
  void* token() const;

  void openService();
  void findCollection(const char* alias);
  void search();
  void createAppPassword();
  void deleteNextItem();

  void serviceOpened(SecretService* service, const char* error, int code);
  void collectionFound(SecretCollection* collection, const char* error, int code);
  void searched(GList* items, const char* error, int code);
  void appPasswordCreated(const char* error, int code);
  void itemDeleted(const char* error, int code);
  // With the app password found (or null): the job's own work.
  void unlockWith(const plat::SecureString* appPassword, bool locked);
  void writeWith(const plat::SecureString* appPassword, bool locked);
  void flushWrites(const char* appPassword);

  static void onServiceOpened(GObject* source, GAsyncResult* result, void* data);
  static void onCollectionFound(GObject* source, GAsyncResult* result, void* data);
  static void onSearched(GObject* source, GAsyncResult* result, void* data);
  static void onCreated(GObject* source, GAsyncResult* result, void* data);
  static void onDeleted(GObject* source, GAsyncResult* result, void* data);

  PasswordStoreLocal inner_;
  Status status_ = Status::kUnknown;
  std::shared_ptr<Link> link_;
  GCancellable* cancellable_;
  SecretService* service_ = nullptr;
  SecretCollection* collection_ = nullptr;
  // The alias being tried (the configured one, then "default").
  plat::String tryingAlias_;
  std::deque<Job> jobs_;
  bool running_ = false;
  Job job_ = Job::kUnlock;
  // Passwords that wait for the app password before they are sealed.
  std::vector<Entry> writes_;
  std::vector<std::function<void()>> ready_;
  // Items the delete job still removes.
  GList* deleting_ = nullptr;
  plat::SecureString newAppPassword_;
};

}  // namespace ab
