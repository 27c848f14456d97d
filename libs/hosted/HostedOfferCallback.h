#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/Exception.h"
#include "plat/MBuf.h"

namespace io {
class Io;
}

namespace hosted {

// A cloud connection's side of the application data in its offer: told
// once the data is ready, when making it failed, or that its provider went.
class HostedAppDataCallback {
 public:
  virtual ~HostedAppDataCallback();
  // data is valid during the call; a secure buffer: copy it into one.
  virtual void appData(const plat::MBuf& data) = 0;
  virtual void appDataFailed(const plat::Exception& error) = 0;
  virtual void appDataDetached() = 0;
};

// The maker and checker of the application data that cloud connections
// carry in their offers.
class HostedOfferCallback {
 public:
  virtual ~HostedOfferCallback();
  // The answer comes later (or at once) through the callback.
  virtual void requestAppData(HostedAppDataCallback* callback) = 0;
  // Checks the peer's data and ties what it carries to the connection;
  // raises plat::Exception on bad data.
  virtual void checkPeerAppData(HostedAppDataCallback* callback, io::Io* connection,
                                const uint8_t* data, size_t length) = 0;
  // The connection goes away.
  virtual void detach(HostedAppDataCallback* callback) = 0;
};

}  // namespace hosted
