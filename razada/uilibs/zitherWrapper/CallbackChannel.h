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

  // Takes the method's handler away: later calls get the unknown-method
  // reply. Calls already running finish.
  void removeHandler(const plat::String& methodName);

  const plat::String& name() const { return name_; }

 protected:
  // Null when the method has none.
  const Handler* findHandler(const plat::String& methodName) const;

  plat::String name_;
  std::map<plat::String, Handler> handlers_;
};

}  // namespace ztw
