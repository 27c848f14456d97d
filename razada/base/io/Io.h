#pragma once

#include <cstdint>

#include "io/DgramSwitch.h"
#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "plat/Timer.h"

namespace plat {
class Exception;
}
namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace io {

class Io;

class IoHandler {
 public:
  virtual ~IoHandler();
  // Bytes, or the end of the stream, can be read.
  virtual void ioReadable(Io* io) = 0;
  // All buffered output has been written.
  virtual void ioWritable(Io* io) {}
  // The connection has ended and is about to delete itself.
  virtual void ioShutdown(Io* io) = 0;
};

// A byte connection: an input and an output stream and one handler told
// when it can be read or written and when it has ended.
class Io {
 public:
  // Installs (or with null removes) the handler. With wantReadable and
  // unread input already buffered, an ioReadable follows from the loop.
  virtual void setHandler(IoHandler* handler, bool wantReadable) = 0;
  // Ends the connection, which deletes itself once the shutdown completes.
  virtual void shutdown(bool flush, bool tellHandler) = 0;
  // Asks for an ioReadable from the loop without new bytes.
  virtual void markReadable();
  virtual plat::SharedPtr<DgramSwitch> dgramSwitch();
  virtual const char* displayName() = 0;
  virtual const char* peerEndpoint() = 0;
  virtual const char* resolvedPeerEndpoint();
  virtual const char* peerAddress() = 0;
  virtual const char* myEndpoint() = 0;
  // -1: no limit on blocking reads and writes.
  virtual void setTimeout(int32_t ms) = 0;
  virtual ~Io();

  rdr::InStream& in() { return *in_; }
  rdr::OutStream& out() { return *out_; }
  rdr::InStream* inStream() const { return in_; }
  rdr::OutStream* outStream() const { return out_; }

  const plat::StringSet& flags() const { return flags_; }
  bool hasFlag(const char* flag) const;
  void setFlag(const char* flag);
  // Moves every entry of the set in without copying its text (the set is
  // left empty; entries already present are wiped), so that keys written
  // as entries exist only as flags.
  void takeFlags(plat::StringSet& set);
  // Flags may carry secrets (pre-shared keys), so a removed flag's text is
  // wiped, as is every flag's when the connection goes.
  void clearFlag(const char* flag);
  // Removes every flag that begins with the prefix (a wrapper also from the
  // connection it wraps).
  virtual void clearFlagsWithPrefix(const char* prefix);

  // The flag set's serialised form: a u8 count, then each flag as a u8
  // length and its bytes.
  void readProperties(rdr::InStream& is);
  void writeProperties(rdr::OutStream& os) const;

  static constexpr const char* kSecureTransport = "secureTransport";
  // Beside kSecureTransport on a TCP connection between loopback addresses:
  // its protection is only that it stays on this machine, which a local
  // relay (socat, a container's published port) may not keep.
  static constexpr const char* kLoopbackTransport = "loopbackTransport";
  static constexpr const char* kIncoming = "incoming";
  static constexpr const char* kRequiresQuery = "requiresQuery";
  // A connection handed to another process names its peer's address with
  // this prefix, then the address.
  static constexpr const char* kPeerAddress = "peerAddress:";

 protected:
  Io() = default;
  Io(const Io&) = delete;
  Io& operator=(const Io&) = delete;
  // Removes one flag, wiping its text.
  void eraseFlag(plat::StringSet::iterator it);

  rdr::InStream* in_ = nullptr;
  rdr::OutStream* out_ = nullptr;
  plat::StringSet flags_;
};

class IoAcceptor {
 public:
  virtual ~IoAcceptor();
  // Takes ownership of the connection.
  virtual void ioAccept(Io* io) = 0;
};

class IoConnector;

class IoConnected {
 public:
  // The receiver owns io from now on.
  virtual void ioConnected(IoConnector* connector, Io* io) = 0;
  // reason is valid only during the call.
  virtual void ioConnectFailed(IoConnector* connector, const plat::Exception& reason) = 0;
  // An attempt heard from its peer but has not finished.
  virtual void ioConnectProgress(IoConnector* connector) {}
  virtual ~IoConnected();
};

class IoConnector {
 public:
  virtual ~IoConnector();
  // Exactly one of ioConnected or ioConnectFailed follows from the loop,
  // unless the connector is cancelled or deleted first.
  virtual void connect(IoConnected* callback) = 0;
  // Blocking form; the caller owns the answer.
  virtual Io* connect();
  // The connection type, for logs (untranslated) or for the user.
  virtual plat::String displayName(bool localised);
};

// The common connector: connect arms a 0 ms timer, and the work starts from
// the loop, never inside connect.
class IoConnectorBase : public IoConnector, private plat::Timer::Callback {
 public:
  IoConnectorBase();
  ~IoConnectorBase() override;

  void connect(IoConnected* callback) override;
  using IoConnector::connect;

 protected:
  virtual void start() {}
  // Stops everything without calling back.
  virtual void cancel() = 0;
  // Subclasses with timers of their own handle them and pass the rest here.
  bool timerExpired(plat::Timer* timer) override;

  // Hand-over to the callback; with none the connection is ended. The
  // callback may delete this connector: touch nothing after these.
  void notifyConnected(Io* io);
  void notifyFailed(const plat::Exception& reason);

  IoConnected* callback_ = nullptr;
  plat::Timer startTimer_;
};

// A connection in front of another that forwards everything; subclasses
// change only some answers.
class IoWrapper : public Io, public IoHandler {
 public:
  IoWrapper(Io* inner, IoHandler* handler);

  void setHandler(IoHandler* handler, bool wantReadable) override;
  void shutdown(bool flush, bool tellHandler) override;
  void markReadable() override;
  plat::SharedPtr<DgramSwitch> dgramSwitch() override;
  const char* displayName() override;
  const char* peerEndpoint() override;
  const char* peerAddress() override;
  const char* myEndpoint() override;
  void setTimeout(int32_t ms) override;
  void clearFlagsWithPrefix(const char* prefix) override;

  void ioReadable(Io* io) override;
  void ioWritable(Io* io) override;
  // Passes the end on, then deletes the wrapper.
  void ioShutdown(Io* io) override;

  Io* inner() const { return inner_; }

 protected:
  ~IoWrapper() override;

  Io* inner_;
  IoHandler* handler_;
};

// Owns a connection and ends it with the given flags when dropped.
class IoHandle {
 public:
  IoHandle() = default;
  explicit IoHandle(Io* io, bool flush = false, bool tellHandler = false)
      : io_(io), flush_(flush), tellHandler_(tellHandler) {}
  IoHandle(IoHandle&& other) noexcept;
  IoHandle& operator=(IoHandle&& other) noexcept;
  IoHandle(const IoHandle&) = delete;
  IoHandle& operator=(const IoHandle&) = delete;
  ~IoHandle();

  Io* get() const { return io_; }
  Io* operator->() const { return io_; }
  explicit operator bool() const { return io_ != nullptr; }
  // Gives the connection up without ending it.
  Io* release();
  void reset(Io* io = nullptr);
  void setShutdownFlags(bool flush, bool tellHandler) {
    flush_ = flush;
    tellHandler_ = tellHandler;
  }

 private:
  Io* io_ = nullptr;
  bool flush_ = false;
  bool tellHandler_ = false;
};

}  // namespace io
