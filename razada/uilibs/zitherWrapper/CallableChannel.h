#pragma once

#include <functional>

#include "plat/String.h"
#include "zitherWrapper/DataTypesVariant.h"

namespace ztw {

// What the interface answered to a call.
struct CallResult {
  enum Kind {
    kSuccess,     // value holds the result
    kError,       // message holds the error's code and text
    kNotHandled,  // no handler of the method's channel in the page
    kGone,        // no answer: the page or its window went first
  };
  Kind kind = kGone;
  DataTypesVariant value;
  plat::String message;
};

// Method calls from the native side to the interface on one named channel.
class CallableChannel {
 public:
  using ResultHandler = std::function<void(const CallResult& result)>;

  explicit CallableChannel(const plat::String& name) : name_(name) {}
  CallableChannel(const CallableChannel&) = delete;
  CallableChannel& operator=(const CallableChannel&) = delete;
  virtual ~CallableChannel();

  // Sends the call and returns at once; no answer is awaited or read.
  virtual void invoke(const plat::String& methodName, const DataTypesVariant& args) = 0;
  void invoke(const char* methodName, const DataTypesVariant& args) {
    invoke(plat::String(methodName), args);
  }
  // Sends the call; the interface's answer goes to onResult later (once).
  // A channel that reads no answers calls it at once with kGone.
  virtual void invoke(const plat::String& methodName, const DataTypesVariant& args,
                      ResultHandler onResult);
  // A call that sets state (a size, a flag): a page that starts afresh in the
  // window gets the latest one of each method again, while the channel lives.
  virtual void invokeLasting(const plat::String& methodName, const DataTypesVariant& args) {
    invoke(methodName, args);
  }
  void invokeLasting(const char* methodName, const DataTypesVariant& args) {
    invokeLasting(plat::String(methodName), args);
  }

  const plat::String& name() const { return name_; }

 protected:
  plat::String name_;
};

}  // namespace ztw
