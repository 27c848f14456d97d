#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/MsgIpc.h"
#include "os/PersistentStore.h"
#include "os/PersistentStoreIpc.h"
#include "plat/Configuration.h"

namespace score {

// Reads and writes the local server's configuration by running the server
// program with "-configHelper" and exchanging named messages with it over
// the launch pipe. Each request blocks until its reply, the pipe's time-out
// or the helper's end; the first request starts the helper. After a failed
// request the helper is dropped, so the next one starts afresh.
class ConfigHelperClient : private io::MsgIpc::Reader {
 public:
  static constexpr int32_t kTimeoutMs = 10000;
  static constexpr int32_t kMaxDocument = 0x100000;

  explicit ConfigHelperClient(const char* configName);
  ~ConfigHelperClient() override;
  ConfigHelperClient(const ConfigHelperClient&) = delete;
  ConfigHelperClient& operator=(const ConfigHelperClient&) = delete;

  // The configuration, refilled from the server.
  plat::Configuration& dumpXML();
  // Flags the named parameter gets each time the configuration is read,
  // before its values are set: the server's document need not mark a value
  // that holds a secret, and this copy's logs must still mask it.
  void addFlags(const char* name, const char* flags);
  // Sends the whole configuration, expert parameters included.
  void setXML();
  // Asks the server to save one parameter.
  void saveSetting(const char* name);
  // Drops the helper without telling it; the next request starts a new one.
  void close();

  // The server's preference store, through the same helper.
  os::PersistentStore& preferenceStore() { return store_; }
  plat::Configuration& configuration() { return *config_; }
  bool helperRunning() const { return ipc_.isConnected(); }

 private:
  // Starts the helper before each operation of the store underneath.
  class Store : public os::PersistentStore {
   public:
    explicit Store(ConfigHelperClient* owner) : owner_(owner) {}
    bool load(const char* key, plat::MBuf& data) override;
    void save(const char* key, const plat::MBuf& data) override;
    void remove(const char* key) override;

   private:
    ConfigHelperClient* owner_;
  };

  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;
  void ensureStarted();
  // Runs one exchange; any failure drops the helper and is rethrown.
  template <typename Fn>
  auto exchange(Fn fn) -> decltype(fn());
  void request(const char* name, const char* shortText, const plat::String* longText);

  io::MsgIpc ipc_;
  std::unique_ptr<os::PersistentStoreBlockingIpc> remoteStore_;
  Store store_{this};
  std::unique_ptr<plat::Configuration> config_;
  std::vector<std::pair<std::string, std::string>> addedFlags_;
};

}  // namespace score
