#pragma once

#include <string>

namespace http::pac {

// Runs a proxy auto-configuration script's FindProxyForURL(url, host) in a
// fresh duktape heap of at most 64 MiB that holds only the standard PAC
// helpers (the DNS ones answer through the system resolver); the answer
// text, or plat::Exception with the script's error. Nothing bounds its
// time: callers run it where it can be killed.
std::string evaluate(const std::string& script, const std::string& url, const std::string& host);

// The script from an "http", "https" or "file" URL, never through a proxy,
// within timeoutMs and at most kMaxScriptBytes; plat::Exception otherwise.
constexpr size_t kMaxScriptBytes = 1 << 20;
std::string fetchScript(const std::string& url, long timeoutMs);

// The first usable entry of an answer such as "PROXY a:8080; SOCKS5 b:1080;
// DIRECT": kind "direct", "http" (PROXY, HTTP, HTTPS) or "socks" (SOCKS,
// SOCKS5) with "host:port". Entries of other types, SOCKS4 among them, and
// entries without a host or a port are skipped; false when none is usable.
bool firstUsable(const std::string& answer, std::string& kind, std::string& hostPort);

}  // namespace http::pac
