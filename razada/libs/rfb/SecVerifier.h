#pragma once

namespace rfb {

class Connection;

// Told once the peer's identity is accepted; never called on refusal.
class SecVerifierCallback {
 public:
  virtual ~SecVerifierCallback() = default;
  virtual void verified() = 0;
};

// The session's check of the peer's identity and encryption, run before any
// credentials are sent. It may answer later, on the connection's thread; on
// refusal it closes the connection instead.
class SecVerifier {
 public:
  virtual ~SecVerifier() = default;
  virtual void verify(Connection& conn, SecVerifierCallback* callback) = 0;
};

}  // namespace rfb
