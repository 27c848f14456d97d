#pragma once

#include <functional>
#include <map>

#include "plat/String.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace ztw {

// Method calls from the interface to native handlers on one named channel.
class CallbackChannel {
 public:
  using Handler = std::function<DataTypesVariant(const DataTypesVariant& args)>;
  // For arguments that carry a secret: the handler takes it out of them
  // (DataTypesVariant::takeSecret), and whatever is left is wiped when the
  // call ends, however it ends.
  using SecretHandler = std::function<DataTypesVariant(DataTypesVariant& args)>;

  explicit CallbackChannel(const plat::String& name) : name_(name) {}
  CallbackChannel(const CallbackChannel&) = delete;
  CallbackChannel& operator=(const CallbackChannel&) = delete;
  virtual ~CallbackChannel();

  // Sets the handler of the method (byte-wise, case-sensitive), replacing
  // any it had.
  void addHandler(const plat::String& methodName, Handler handler);
  void addHandler(const char* methodName, Handler handler) {
    addHandler(plat::String(methodName), std::move(handler));
  }
  // As addHandler, for a method whose arguments carry a secret.
  void addSecretHandler(const char* methodName, SecretHandler handler);

  // Takes the method's handler away: later calls get the unknown-method
  // reply. Calls already running finish.
  void removeHandler(const plat::String& methodName);

  const plat::String& name() const { return name_; }

 protected:
  // The method's calls carry a secret from now on, or no longer do.
  virtual void secretMethodChanged(const plat::String& methodName, bool secret) {}
  // Null when the method has none.
  const Handler* findHandler(const plat::String& methodName) const;
  const SecretHandler* findSecretHandler(const plat::String& methodName) const;

  plat::String name_;
  std::map<plat::String, Handler> handlers_;
  std::map<plat::String, SecretHandler> secretHandlers_;
};

}  // namespace ztw
