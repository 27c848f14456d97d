/*
 * Queues unlock, write and delete jobs and drives each through a chain of asynchronous libsecret
 * calls: open the service, look up the collection, search it, then do the job's own work. Each
 * static callback turns a GLib result into a plain call on the store, which asks for the next
 * thing or ends the job through finishJob, and that starts the next one. collection_ and
 * tryingAlias_ belong to the current job, while service_ is kept between jobs.
 */
#include "ab/PasswordStoreSecret.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cstring>

#include "crypto/RandomStream.h"
#include "os/Env.h"
#include "plat/Base64.h"
#include "plat/ConfigParameter.h"
#include "plat/File.h"
#include "plat/LogSrc.h"

namespace ab {

namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";

// A call to the bus itself, answered at once; null when it fails.
GVariant* askBus(GDBusConnection* bus, const char* method, GVariant* args, const char* type) {
  // Blocks the caller for up to 1000 ms. A reply of another type than the one given counts as a
  // failure too. A floating args is taken over by the call, so callers free only the reply.
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, args, G_VARIANT_TYPE(type),
                                     G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
}

// Whether the session bus has a Secret Service, running or one it starts
// when asked: a fresh profile has not talked to it yet, and a bus without
// one must not have the prompts offer to remember.
bool secretServiceOnBus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool found = false;
  if (GVariant* owned = askBus(bus, "NameHasOwner", g_variant_new("(s)", kSecretsName), "(b)")) {
    gboolean has = FALSE;
    g_variant_get(owned, "(b)", &has);
    found = has;
    g_variant_unref(owned);
  }
  if (!found) {
    if (GVariant* names = askBus(bus, "ListActivatableNames", nullptr, "(as)")) {
      GVariantIter* it = nullptr;
      const char* name = nullptr;
      // The iterator is allocated here and needs its own free. "&s" lends strings that live inside
      // names, so names is released only after the loop.
      g_variant_get(names, "(as)", &it);
      while (g_variant_iter_next(it, "&s", &name))
        found = found || std::strcmp(name, kSecretsName) == 0;
      g_variant_iter_free(it);
      g_variant_unref(names);
    }
  }
  g_object_unref(bus);
  return found;
}

plat::LogSrc vlog("PasswordStoreSecret");

plat::StringParameter gKeychain("PasswordKeychain", plat::LocDesc("ab_psm_passwordkeychain"), "",
                                false, nullptr, "notPerConn");

constexpr const char* kDefaultAlias = "default";
constexpr int kAppPasswordBytes = 16;

// The app password's item. Items of the same service and account that
// another tool made are found too.
const SecretSchema kSchema = {"com.tessaly.connect.AppPassword",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

GHashTable* itemAttributes() {
  GHashTable* a = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(a, const_cast<char*>("service"),
                      const_cast<char*>(PasswordStoreSecret::kService));
  g_hash_table_insert(a, const_cast<char*>("account"),
                      const_cast<char*>(PasswordStoreSecret::kAccount));
  return a;
}

// Keeps a GError's message and code and frees it.
struct Failure {
  plat::String message;
  int code = 0;
  explicit Failure(GError* error) {
    if (!error) return;
    message = plat::String(error->message ? error->message : "");
    code = error->code;
    g_error_free(error);
  }
  bool failed() const { return !message.isNull(); }
};

}  // namespace

// What a pending call's callback reaches: null once the store is gone.
struct PasswordStoreSecret::Link {
  PasswordStoreSecret* store;
};

plat::StringParameter& PasswordStoreSecret::keychainParam() { return gKeychain; }

PasswordStoreSecret::PasswordStoreSecret(os::PersistentStore* store)
    : inner_(store, "Keychain", 1, 0),
      link_(std::make_shared<Link>(Link{this})),
      cancellable_(g_cancellable_new()) {}

PasswordStoreSecret::~PasswordStoreSecret() {
  // Calls still under way call back later, even when cancelled. They find the null store and only
  // release what they were given, so the link must be cleared before this object goes.
  link_->store = nullptr;
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (deleting_) g_list_free_full(deleting_, g_object_unref);
  if (collection_) g_object_unref(collection_);
  if (service_) g_object_unref(service_);
}

// Each asynchronous call gets its own heap copy of the shared pointer, so the Link can outlive the
// store. The callback must free that copy exactly once, which it does by putting it in a
// unique_ptr first.
void* PasswordStoreSecret::token() const { return new std::shared_ptr<Link>(link_); }

// The store's operations

bool PasswordStoreSecret::get(const char* name, plat::SecureString& password) {
  if (!inner_.has(name)) return false;
  if (inner_.isEncrypted() && !inner_.isUnlocked()) {
    vlog.debug("Saved passwords not unlocked: %s not read", name);
    return false;
  }
  return inner_.get(name, password);
}

void PasswordStoreSecret::list(std::vector<Entry>& out) {
  if (inner_.isEmpty()) return;
  if (inner_.isEncrypted() && !inner_.isUnlocked()) {
    vlog.debug("Saved passwords not unlocked: none listed");
    return;
  }
  inner_.list(out);
}

bool PasswordStoreSecret::has(const char* name) { return inner_.has(name); }

bool PasswordStoreSecret::isEmpty() { return inner_.isEmpty(); }

void PasswordStoreSecret::set(const char* name, const char* password) {
  // The password waits here until a write job stores it, so get does not see it yet. If no service
  // is open and there is no session bus, an idle store fails the job inside this call and drops
  // the password before set returns.
  writes_.emplace_back(plat::String(name), plat::SecureString(plat::String(password)));
  enqueue(Job::kWrite);
}

void PasswordStoreSecret::setMany(const std::vector<Entry>& entries) {
  if (entries.empty()) return;
  for (const Entry& e : entries)
    writes_.emplace_back(e.first, plat::SecureString(plat::String(e.second.get())));
  enqueue(Job::kWrite);
}

void PasswordStoreSecret::remove(const char* name) {
  // A password still waiting under this name would otherwise be stored by the pending write job
  // after the removal, and come back.
  for (auto it = writes_.begin(); it != writes_.end();)
    it = std::strcmp(it->first.c_str(), name) == 0 ? writes_.erase(it) : it + 1;
  inner_.remove(name);
}

void PasswordStoreSecret::clear(bool forgetMaster) {
  writes_.clear();
  const bool wasEncrypted = inner_.isEncrypted();
  inner_.clear(forgetMaster);
  if (forgetMaster && wasEncrypted) {
    setStatus(Status::kUnknown);
    enqueue(Job::kDelete);
  }
}

void PasswordStoreSecret::forgetAppPassword() {
  setStatus(Status::kUnknown);
  enqueue(Job::kDelete);
}

// While the status is kUnknown this blocks on the bus, up to 1000 ms for each of two questions.
// After that it answers from status_, so a service that appears after kNoService is noticed only
// once the status is set anew.
bool PasswordStoreSecret::canKeep() {
  if (!os::haveSessionBus()) return false;
  switch (status_) {
    case Status::kNoService:
    case Status::kNoAppPassword:
    case Status::kMismatch:
    case Status::kFailed:
      return false;
    case Status::kUnknown:
      if (!secretServiceOnBus()) return false;
      break;
    case Status::kReady:
    case Status::kLocked:
      break;
  }
  return inner_.canKeep();
}

// True means go on now, and ready is dropped uncalled. False means ready runs when an unlock job
// ends, whether or not the file was opened, so the callback must still expect get to answer false.
bool PasswordStoreSecret::prepare(std::function<void()> ready) {
  if (!inner_.isEncrypted() || inner_.isUnlocked()) return true;
  if (!os::haveSessionBus()) {
    setStatus(Status::kNoService);
    return true;
  }
  ready_.push_back(std::move(ready));
  // One unlock serves every request that waits behind it.
  for (Job j : jobs_)
    if (j == Job::kUnlock) return false;
  // A running unlock has already left jobs_, so a request made during it queues another. Its
  // callback still runs when the current one ends, and the extra job ends early in step if the
  // file is open by then.
  enqueue(Job::kUnlock);
  return false;
}

// The jobs, one at a time

void PasswordStoreSecret::enqueue(Job job) {
  jobs_.push_back(job);
  if (!running_) runNext();
}

void PasswordStoreSecret::runNext() {
  while (!running_ && !jobs_.empty()) {
    job_ = jobs_.front();
    jobs_.pop_front();
    running_ = true;
    // The collection is looked up again for each job, so a changed PasswordKeychain takes effect
    // with the next job.
    if (collection_) {
      g_object_unref(collection_);
      collection_ = nullptr;
    }
    tryingAlias_ = alias(true);
    step();
  }
}

// Called again after each answer, it picks the first thing still missing. A first save to an
// unencrypted file runs openService, findCollection, search, createAppPassword and flushWrites;
// the next job finds service_ set and starts at findCollection.
void PasswordStoreSecret::step() {
  if (!service_) {
    openService();
    return;
  }
  if (!tryingAlias_.isNull()) {
    findCollection(tryingAlias_.c_str());
    return;
  }
  switch (job_) {
    case Job::kUnlock:
      if (!inner_.isEncrypted() || inner_.isUnlocked()) {
        finishJob();
        return;
      }
      break;
    case Job::kWrite:
      // One write job stores everything that waits. If set is called three times before the first
      // job gets its answers, that job stores all three passwords and the other two jobs end here.
      if (writes_.empty()) {
        finishJob();
        return;
      }
      if (inner_.isUnlocked()) {
        flushWrites(nullptr);
        finishJob();
        return;
      }
      break;
    case Job::kDelete:
      break;
  }
  search();
}

void PasswordStoreSecret::finishJob() {
  // Cleared before the callbacks run, so that one of them can start a job at once; runNext below
  // then sees running_ set and returns. The list is moved out because a callback may call prepare
  // and add to ready_ during the loop.
  running_ = false;
  if (job_ == Job::kUnlock) {
    std::vector<std::function<void()>> ready = std::move(ready_);
    ready_.clear();
    for (auto& r : ready) r();
  }
  runNext();
}

void PasswordStoreSecret::failJob(Status status, const char* action, const char* message,
                                  int code) {
  vlog.error("%s: %s%s(0x%x)", action, message ? message : "", message && *message ? " " : "",
             static_cast<unsigned>(code));
  dropJob(status);
}

void PasswordStoreSecret::dropJob(Status status) {
  // The service object is given up so that the next job opens the service anew.
  if (status == Status::kNoService && service_) {
    g_object_unref(service_);
    service_ = nullptr;
  }
  // Only a write job gives up the waiting passwords; after a failed unlock they stay for the write
  // job queued behind it.
  if (job_ == Job::kWrite && !writes_.empty()) {
    vlog.error("%d new saved password%s not kept", static_cast<int>(writes_.size()),
               writes_.size() == 1 ? " is" : "s are");
    writes_.clear();
  }
  setStatus(status);
  finishJob();
}

void PasswordStoreSecret::setStatus(Status status) {
  if (status == status_) return;
  status_ = status;
  if (status == Status::kNoService)
    vlog.error("Saved passwords are unavailable: no Secret Service");
}

plat::String PasswordStoreSecret::alias(bool logged) const {
  // An empty value gives "default", "work" stays "work", and "keys/work" is replaced by "default".
  plat::String value = plat::expandEnv(gKeychain.get(), nullptr, false, true);
  if (!value.c_str()[0]) return plat::String(kDefaultAlias);
  if (std::strchr(value.c_str(), '/')) {
    if (logged)
      vlog.error("Unable to open keychain: %s is a path; only collection aliases are supported",
                 value.c_str());
    return plat::String(kDefaultAlias);
  }
  return value;
}

// Calls to the Secret Service

void PasswordStoreSecret::openService() {
  if (!os::haveSessionBus()) {
    failJob(Status::kNoService, "Unable to open keychain", "no session bus", 0);
    return;
  }
  secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable_,
                      onServiceOpened, token());
}

void PasswordStoreSecret::onServiceOpened(GObject*, GAsyncResult* result, void* data) {
  std::unique_ptr<std::shared_ptr<Link>> link(static_cast<std::shared_ptr<Link>*>(data));
  GError* error = nullptr;
  // The finish call is made even when the store is gone, because it hands over a reference that
  // must then be released here.
  SecretService* service = secret_service_open_finish(result, &error);
  Failure f(error);
  if (!(*link)->store) {
    if (service) g_object_unref(service);
    return;
  }
  (*link)->store->serviceOpened(service, f.failed() ? f.message.c_str() : nullptr, f.code);
}

void PasswordStoreSecret::serviceOpened(SecretService* service, const char* error, int code) {
  if (!service) {
    failJob(Status::kNoService, "Unable to open keychain", error, code);
    return;
  }
  service_ = service;
  step();
}

void PasswordStoreSecret::findCollection(const char* alias) {
  secret_collection_for_alias(service_, alias, SECRET_COLLECTION_NONE, cancellable_,
                              onCollectionFound, token());
}

void PasswordStoreSecret::onCollectionFound(GObject*, GAsyncResult* result, void* data) {
  std::unique_ptr<std::shared_ptr<Link>> link(static_cast<std::shared_ptr<Link>*>(data));
  GError* error = nullptr;
  SecretCollection* collection = secret_collection_for_alias_finish(result, &error);
  Failure f(error);
  if (!(*link)->store) {
    if (collection) g_object_unref(collection);
    return;
  }
  (*link)->store->collectionFound(collection, f.failed() ? f.message.c_str() : nullptr, f.code);
}

void PasswordStoreSecret::collectionFound(SecretCollection* collection, const char* error,
                                          int code) {
  if (error) {
    failJob(Status::kNoService, "Unable to open keychain", error, code);
    return;
  }
  // If "work" names no collection, "default" is tried next; if that is missing too, collection_
  // becomes null. The test for the default alias limits this to one retry.
  const bool isDefault = std::strcmp(tryingAlias_.c_str(), kDefaultAlias) == 0;
  if (!collection && !isDefault) {
    vlog.error("Unable to open keychain: no collection %s; using the default one",
               tryingAlias_.c_str());
    tryingAlias_ = plat::String(kDefaultAlias);
    step();
    return;
  }
  // No default collection either: nothing is found, and nothing can be added.
  collection_ = collection;
  // A null alias tells step that the lookup is over, even when it found nothing; left set, it
  // would make step repeat the lookup without end.
  tryingAlias_.reset();
  step();
}

void PasswordStoreSecret::search() {
  // Without a collection the search counts as empty: an unlock then finds no app password, and a
  // delete has nothing to do.
  if (!collection_) {
    searched(nullptr, nullptr, 0);
    return;
  }
  GHashTable* attributes = itemAttributes();
  // A delete needs every matching item but no secrets. The other jobs need one app password, so
  // they take a single match and have its secret loaded. Both ask for locked items to be unlocked,
  // which may prompt the user.
  const int flags = job_ == Job::kDelete ? SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK
                                         : SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS;
  secret_collection_search(collection_, &kSchema, attributes, static_cast<SecretSearchFlags>(flags),
                           cancellable_, onSearched, token());
  g_hash_table_unref(attributes);
}

void PasswordStoreSecret::onSearched(GObject* source, GAsyncResult* result, void* data) {
  std::unique_ptr<std::shared_ptr<Link>> link(static_cast<std::shared_ptr<Link>*>(data));
  GError* error = nullptr;
  GList* items = secret_collection_search_finish(SECRET_COLLECTION(source), result, &error);
  Failure f(error);
  if (!(*link)->store) {
    g_list_free_full(items, g_object_unref);
    return;
  }
  (*link)->store->searched(items, f.failed() ? f.message.c_str() : nullptr, f.code);
}

void PasswordStoreSecret::searched(GList* items, const char* error, int code) {
  if (error) {
    failJob(Status::kFailed, "Unable to find master password", error, code);
    return;
  }
  if (job_ == Job::kDelete) {
    deleting_ = items;
    deleteNextItem();
    return;
  }
  plat::SecureString appPassword;
  bool found = false, locked = false;
  // The first item with a readable secret wins. The locked flag counts only when none was found.
  for (GList* l = items; l && !found; l = l->next) {
    SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(l->data));
    if (!value) {
      // Found, but its collection stayed locked.
      locked = true;
      continue;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    appPassword = plat::SecureString(plat::String(bytes, static_cast<int>(length)));
    secret_value_unref(value);
    found = true;
  }
  g_list_free_full(items, g_object_unref);
  if (job_ == Job::kUnlock)
    unlockWith(found ? &appPassword : nullptr, locked);
  else
    writeWith(found ? &appPassword : nullptr, locked);
}

// Each outcome reaches finishJob, so the callbacks given to prepare run even when the file stays
// locked. checkMasterPassword reports a password that does not fit by throwing.
void PasswordStoreSecret::unlockWith(const plat::SecureString* appPassword, bool locked) {
  if (appPassword) {
    try {
      inner_.checkMasterPassword(appPassword->c_str());
      setStatus(Status::kReady);
    } catch (const plat::Exception& e) {
      vlog.error("Unable to use app password from keychain: %s", e.msg());
      setStatus(Status::kMismatch);
    }
  } else if (locked) {
    vlog.error("Unable to unlock keychain: the saved passwords cannot be read");
    setStatus(Status::kLocked);
  } else if (status_ != Status::kNoAppPassword) {
    vlog.error("The keyring holds no app password: the saved passwords cannot be read");
    setStatus(Status::kNoAppPassword);
  }
  finishJob();
}

void PasswordStoreSecret::writeWith(const plat::SecureString* appPassword, bool locked) {
  // This must come first: a locked item taken for a missing one would lead to a second app
  // password being created beside it.
  if (!appPassword && locked) {
    failJob(Status::kLocked, "Unable to unlock keychain", "the keyring stayed locked", 0);
    return;
  }
  if (inner_.isEncrypted()) {
    // New passwords are sealed only to a key that the keyring still holds.
    if (!appPassword) {
      failJob(Status::kNoAppPassword, "The keyring holds no app password",
              "nothing is sealed until the saved passwords are forgotten", 0);
      return;
    }
    try {
      inner_.checkMasterPassword(appPassword->c_str());
    } catch (const plat::Exception& e) {
      vlog.error("Unable to use app password from keychain: %s", e.msg());
      dropJob(Status::kMismatch);
      return;
    }
    flushWrites(nullptr);
    setStatus(Status::kReady);
    finishJob();
    return;
  }
  // The file is not encrypted yet. An app password already in the keyring is reused, and a new one
  // is made only when there is none.
  if (appPassword) {
    flushWrites(appPassword->c_str());
    return;
  }
  createAppPassword();
}

void PasswordStoreSecret::flushWrites(const char* appPassword) {
  if (appPassword) {
    try {
      // The master password is set before the entries go in, so that they are added to a file that
      // already has its key. If this throws, dropJob discards them.
      inner_.setMasterPassword(nullptr, appPassword);
    } catch (const plat::Exception& e) {
      vlog.error("Unable to use app password from keychain: %s", e.msg());
      dropJob(Status::kFailed);
      return;
    }
    setStatus(Status::kReady);
  }
  std::vector<Entry> writes = std::move(writes_);
  writes_.clear();
  inner_.setMany(writes);
  // With an app password this method ends the job itself, on success and on failure. With null the
  // caller does, and a second finishJob here would clear running_ under a job that has just
  // started.
  if (appPassword) finishJob();
}

void PasswordStoreSecret::createAppPassword() {
  if (!collection_) {
    failJob(Status::kFailed, "Unable to save master password", "no keyring collection", 0);
    return;
  }
  plat::MBuf random;
  random.setSecure(true);
  random.resize(kAppPasswordBytes);
  {
    crypto::RandomStream source;
    source.copyBytes(random.data(), random.size());
  }
  // Kept in the member until the keyring confirms the item. The file is sealed only in
  // appPasswordCreated, so a failed creation does not leave it tied to a password that was not
  // saved. In padded Base64, 16 bytes make 24 characters.
  newAppPassword_ = plat::SecureString(plat::base64Encode(kAppPasswordBytes, random.data()));
  SecretValue* value = secret_value_new(newAppPassword_.c_str(), -1, "text/plain");
  GHashTable* attributes = itemAttributes();
  secret_item_create(collection_, &kSchema, attributes, kLabel, value, SECRET_ITEM_CREATE_NONE,
                     cancellable_, onCreated, token());
  g_hash_table_unref(attributes);
  secret_value_unref(value);
}

void PasswordStoreSecret::onCreated(GObject*, GAsyncResult* result, void* data) {
  std::unique_ptr<std::shared_ptr<Link>> link(static_cast<std::shared_ptr<Link>*>(data));
  GError* error = nullptr;
  SecretItem* item = secret_item_create_finish(result, &error);
  Failure f(error);
  if (item) g_object_unref(item);
  if (!(*link)->store) return;
  (*link)->store->appPasswordCreated(f.failed() ? f.message.c_str() : nullptr, f.code);
}

void PasswordStoreSecret::appPasswordCreated(const char* error, int code) {
  plat::SecureString appPassword = std::move(newAppPassword_);
  if (error) {
    // A collection that stayed locked refuses new items: that is the cause
    // to tell.
    const bool locked = collection_ && secret_collection_get_locked(collection_);
    failJob(locked ? Status::kLocked : Status::kFailed, "Unable to save master password", error,
            code);
    return;
  }
  vlog.info("Created the app password of the saved passwords");
  flushWrites(appPassword.c_str());
}

// Takes one item off the list and returns; itemDeleted calls this again. With two items, the third
// call finds the list empty and ends the job.
void PasswordStoreSecret::deleteNextItem() {
  if (!deleting_) {
    finishJob();
    return;
  }
  GList* first = deleting_;
  deleting_ = g_list_remove_link(deleting_, first);
  auto* item = static_cast<SecretItem*>(first->data);
  g_list_free_1(first);
  secret_item_delete(item, cancellable_, onDeleted, token());
  // This drops the list's reference; the deletion under way holds its own until onDeleted has run.
  g_object_unref(item);
}

void PasswordStoreSecret::onDeleted(GObject* source, GAsyncResult* result, void* data) {
  std::unique_ptr<std::shared_ptr<Link>> link(static_cast<std::shared_ptr<Link>*>(data));
  GError* error = nullptr;
  secret_item_delete_finish(SECRET_ITEM(source), result, &error);
  Failure f(error);
  if (!(*link)->store) return;
  (*link)->store->itemDeleted(f.failed() ? f.message.c_str() : nullptr, f.code);
}

void PasswordStoreSecret::itemDeleted(const char* error, int code) {
  // A failed deletion is logged and the remaining items are still tried; the status does not
  // change.
  if (error) {
    vlog.error("%s: %s%s(0x%x)", "Unable to delete master password", error, *error ? " " : "",
               static_cast<unsigned>(code));
  }
  deleteNextItem();
}

}  // namespace ab
