#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace http::pac {

// Answers dnsResolve: the first IPv4 address of the name as text, empty for
// none.
using Resolver = std::function<std::string(const std::string& host)>;

// Runs a proxy auto-configuration script's FindProxyForURL(url, host) in a
// fresh duktape heap of at most 64 MiB that holds only the standard PAC
// helpers (dnsResolve asks the resolver; myIpAddress answers myIp); the
// answer text, or plat::Exception with the script's error. Nothing bounds
// its time: callers run it where it can be killed (the PAC helper program).
std::string evaluate(const std::string& script, const std::string& url, const std::string& host,
                     const Resolver& resolve, const std::string& myIp);
// The same without exceptions: true with the answer in out, or false with
// the error's text there.
bool runScript(const std::string& script, const std::string& url, const std::string& host,
               const Resolver& resolve, const std::string& myIp, std::string& out);
// Fixes local time for the rest of the process (TZ from the zone file's
// rule, "UTC0" without one), so that time functions read no file later.
void pinLocalTime();

// The address this machine would use outwards, "127.0.0.1" when none.
std::string myIpAddress();

// The script from an "http", "https" or "file" URL, never through a proxy,
// within timeoutMs and at most kMaxScriptBytes; plat::Exception otherwise.
constexpr size_t kMaxScriptBytes = 1 << 20;
std::string fetchScript(const std::string& url, long timeoutMs);

// The first usable entry of an answer such as "PROXY a:8080; SOCKS5 b:1080;
// DIRECT": kind "direct", "http" (PROXY, HTTP, HTTPS) or "socks" (SOCKS,
// SOCKS5) with "host:port". Entries of other types, SOCKS4 among them, and
// entries without a host or a port are skipped; false when none is usable.
bool firstUsable(const std::string& answer, std::string& kind, std::string& hostPort);

// The messages between the viewer and its PAC helper (qtmpachelper) on
// their socket: a type byte, a u8 count of fields, then each field as a u32
// big-endian length and its bytes.
//   viewer -> helper  'Q' [PAC URL, target URL, host, time limit in ms]
//                     'A' [address]: the answer to 'R', empty for none
//   helper -> viewer  'R' [name]: dnsResolve asks
//                     'O' [answer]: FindProxyForURL answered
//                     'E' [why]: fetching or running the script failed
constexpr size_t kMaxFields = 4;
constexpr size_t kMaxMessageBytes = 64 * 1024;
struct Message {
  char type = 0;
  std::vector<std::string> fields;
};
std::string encodeMessage(char type, std::initializer_list<std::string> fields);
// Takes one whole message from the front of the buffer: false while it is
// incomplete; plat::Exception when it cannot be one.
bool takeMessage(std::string& buffer, Message& out);

}  // namespace http::pac
