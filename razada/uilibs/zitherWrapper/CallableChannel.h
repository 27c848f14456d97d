#pragma once

#include "plat/String.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace ztw {

// Method calls from the native side to the interface on one named channel.
class CallableChannel {
 public:
  explicit CallableChannel(const plat::String& name) : name_(name) {}
  CallableChannel(const CallableChannel&) = delete;
  CallableChannel& operator=(const CallableChannel&) = delete;
  virtual ~CallableChannel();

  // Sends the call and returns at once; no answer is awaited or read.
  virtual void invoke(const plat::String& methodName, const DataTypesVariant& args) = 0;
  void invoke(const char* methodName, const DataTypesVariant& args) {
    invoke(plat::String(methodName), args);
  }

  const plat::String& name() const { return name_; }

 protected:
  plat::String name_;
};

}  // namespace ztw
