#pragma once

#include "os/PersistentStore.h"
#include "plat/String.h"

namespace entVwr {

// The cloud credentials' store of every process: the default preference
// store, and after each save a "cloudReloadCreds" to the address book, so
// that a token a connection process renewed is what the address book holds
// too. Nothing is removed through it.
class AbCredStore : public os::PersistentStore {
 public:
  // The process's one instance, over the default store and the address
  // book's pipe; made on first use, kept until the process ends.
  static AbCredStore& instance();

  // Tests: another store and pipe (empty: abCommsPath() at each save).
  AbCredStore(os::PersistentStore* under, const char* pipePath = nullptr);
  ~AbCredStore() override;

  bool load(const char* key, plat::MBuf& data) override;
  // Saves, then tells the address book. The address book never tells its
  // own pipe: its listener runs on this thread and could not answer the
  // client's wait, and its own credentials hold what it saved already.
  // Failing to reach an address book is no failure of the save.
  void save(const char* key, const plat::MBuf& data) override;
  void remove(const char*) override {}

 private:
  os::PersistentStore* under_;
  plat::String pipePath_;
};

}  // namespace entVwr
