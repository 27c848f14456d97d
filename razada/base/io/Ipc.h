#pragma once

#include "io/Io.h"
#include "plat/String.h"
#include "rdr/NullOutStream.h"

namespace plat {
class Exception;
}

namespace io {

// One connection between threads or processes, attached and detached at
// will; the named-message channel sits on it. While detached its output
// goes to a discarding stream.
class Ipc : public IoAcceptor, private IoHandler {
 public:
  class Callback {
   public:
    virtual void ipcReadable() = 0;
    // The connection was lost: the peer ended it or an error ended it.
    virtual void ipcShutdown() = 0;
    virtual void ipcError(const plat::Exception& e) = 0;
    // All output the connection had buffered has been written.
    virtual void ipcWritable() {}
    virtual ~Callback();
  };

  Ipc(const char* name, Callback* callback, bool blocking);
  // Closes the connection.
  ~Ipc() override;
  Ipc(const Ipc&) = delete;
  Ipc& operator=(const Ipc&) = delete;

  // Attaches a connection; one is attached at most.
  void ioAccept(Io* io) override;
  void setBlocking(bool blocking);
  // Detaches the connection without ending it; the caller owns it.
  Io* releaseIo();
  // Detaches and ends the connection, flushing first when asked to.
  void close();

  const char* name() const { return name_.c_str(); }
  Io* io() const { return io_; }
  rdr::InStream* in() const { return in_; }
  rdr::OutStream* out() const { return out_; }
  bool blocking() const { return blocking_; }
  void setFlushOnClose(bool flush) { flushOnClose_ = flush; }
  bool flushOnClose() const { return flushOnClose_; }

 private:
  void ioReadable(Io* io) override;
  void ioWritable(Io* io) override;
  void ioShutdown(Io* io) override;
  void applyMode();
  Io* detach();

  plat::String name_;
  Callback* callback_;
  Io* io_ = nullptr;
  rdr::InStream* in_ = nullptr;
  rdr::OutStream* out_;
  rdr::NullOutStream discard_;
  bool blocking_;
  bool flushOnClose_ = false;
  // Set while a callback runs; the destructor marks it so the caller
  // touches nothing more.
  bool* deleted_ = nullptr;
};

}  // namespace io
