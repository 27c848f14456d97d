#pragma once

#include <cstdint>

#include "plat/String.h"

namespace plat {
class Configuration;
class StringParameter;
class BinaryParameter;
class EnumParameter;
}  // namespace plat

namespace io {
class ProxyFetcher;
class ProxyPasswdPrompt;
}  // namespace io

namespace http {

// The proxy settings: "ProxyServer", "ProxyUserName", "ProxyPassword" (a
// secret, kept in its obfuscated stored form and never logged) and the
// deprecated "ProxyType".
class ProxyConfig {
 public:
  virtual ~ProxyConfig();
  virtual void setUseKeychain(bool use) = 0;
  virtual bool useKeychain() = 0;
  // The proxy URL, or "<system>".
  virtual plat::String getServer() = 0;
  virtual void setServer(const char* text) = 0;
  virtual plat::String getUserName() = 0;
  virtual void setUserName(const char* text) = 0;
  // In clear; the caller wipes it (plat::wipeAndFreeStr).
  virtual plat::String getPassword() = 0;
  virtual void setPassword(const char* text) = 0;

  // The process-wide settings, not owned; null until the application sets them.
  static ProxyConfig* global;
};

class ProxyConfigParam : public ProxyConfig {
 public:
  // Throws the configuration's "not found" error when a parameter is missing.
  ProxyConfigParam(uint32_t priority, plat::Configuration* configuration, bool useKeychain);
  ~ProxyConfigParam() override;

  void setUseKeychain(bool use) override { useKeychain_ = use; }
  bool useKeychain() override { return useKeychain_; }
  plat::String getServer() override;
  void setServer(const char* text) override;
  plat::String getUserName() override;
  void setUserName(const char* text) override;
  plat::String getPassword() override;
  void setPassword(const char* text) override;

 private:
  uint32_t priority_;
  bool useKeychain_;
  plat::StringParameter& server_;
  plat::StringParameter& user_;
  plat::BinaryParameter& password_;
  plat::EnumParameter& type_;
};

// A new fetcher for a destination, owned by the caller. "<system>" (or no
// settings) uses the system's proxy settings (SystemProxySettings).
io::ProxyFetcher* getProxyFetcher(ProxyConfig* config, const char* host, int port, io::ProxyPasswdPrompt* prompt);
// The same for the host and port of a URL (default ports: http 80, https
// 443, socks and socks5 1080), without a prompt.
io::ProxyFetcher* getProxyFetcherForUrl(ProxyConfig* config, const char* url);

}  // namespace http
