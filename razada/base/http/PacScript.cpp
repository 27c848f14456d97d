/*
 * Fetches a proxy auto-configuration script, runs it in a Duktape interpreter and picks a proxy
 * from its answer. runScript() builds a fresh interpreter with a memory limit for each call, adds
 * the native and scripted helpers, evaluates the script and calls its FindProxyForURL; evaluate()
 * turns a failure into an exception. firstUsable() reduces an answer to one entry. encodeMessage()
 * and takeMessage() are the two ends of one framing: a type byte, a count byte, then each field
 * behind its four-byte length. pinLocalTime() alone changes the process, by setting TZ.
 */
#include "http/PacScript.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "duktape.h"
#include "plat/Exception.h"

namespace http::pac {

namespace {

// The standard helpers of proxy auto-configuration; dnsResolve and
// myIpAddress are native.
const char* const kHelpers = R"JS(
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
  host = String(host); domain = String(domain);
  return host.length >= domain.length && host.substring(host.length - domain.length) == domain;
}
function localHostOrDomainIs(host, hostdom) {
  host = String(host); hostdom = String(hostdom);
  return host == hostdom || hostdom.lastIndexOf(host + '.', 0) == 0;
}
function isResolvable(host) { return dnsResolve(host) !== null; }
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function __v4(text) {
  var m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(String(text));
  if (!m) return null;
  var n = 0;
  for (var i = 1; i <= 4; i++) {
    var b = parseInt(m[i], 10);
    if (b > 255) return null;
    n = n * 256 + b;
  }
  return n;
}
function convert_addr(ipchars) { var n = __v4(ipchars); return n === null ? 0 : n; }
function isInNet(ipaddr, pattern, maskstr) {
  var host = __v4(ipaddr);
  if (host === null) {
    var resolved = dnsResolve(ipaddr);
    if (resolved === null) return false;
    host = __v4(resolved);
  }
  var pat = __v4(pattern), mask = __v4(maskstr);
  if (host === null || pat === null || mask === null) return false;
  return ((host & mask) >>> 0) == ((pat & mask) >>> 0);
}
function shExpMatch(str, shexp) {
  var re = String(shexp).replace(/[.+^${}()|[\]\\\/]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + re + '$').test(String(str));
}
function __args(args) {
  var a = Array.prototype.slice.call(args);
  var gmt = a.length > 0 && a[a.length - 1] == 'GMT';
  if (gmt) a.pop();
  return { a: a, now: new Date(), gmt: gmt };
}
function __inRange(lo, x, hi) { return lo <= hi ? lo <= x && x <= hi : x >= lo || x <= hi; }
function weekdayRange() {
  var p = __args(arguments), days = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
  var d1 = days.indexOf(p.a[0]), d2 = p.a.length > 1 ? days.indexOf(p.a[1]) : d1;
  if (d1 < 0 || d2 < 0) return false;
  return __inRange(d1, p.gmt ? p.now.getUTCDay() : p.now.getDay(), d2);
}
function dateRange() {
  var p = __args(arguments), n = p.now;
  var months = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
  var now = { y: p.gmt ? n.getUTCFullYear() : n.getFullYear(), m: p.gmt ? n.getUTCMonth() : n.getMonth(),
              d: p.gmt ? n.getUTCDate() : n.getDate() };
  function parse(list) {
    var r = {};
    for (var i = 0; i < list.length; i++) {
      var v = list[i], k = months.indexOf(v);
      if (k >= 0) r.m = k;
      else if (typeof v == 'number' || /^\d+$/.test(v)) { v = Number(v); if (v > 31) r.y = v; else r.d = v; }
      else return null;
    }
    return r;
  }
  function key(r, like) {
    return (like.y !== undefined ? r.y : 0) * 10000 + (like.m !== undefined ? r.m : 0) * 100 +
           (like.d !== undefined ? r.d : 0);
  }
  var a = p.a;
  if (a.length == 0) return false;
  var from = parse(a.length == 1 ? a : a.slice(0, a.length >> 1));
  var to = a.length == 1 ? from : parse(a.slice(a.length >> 1));
  if (!from || !to) return false;
  return __inRange(key(from, from), key(now, from), key(to, from));
}
function timeRange() {
  var p = __args(arguments), a = p.a.map(Number), n = p.now;
  var h = p.gmt ? n.getUTCHours() : n.getHours(), m = p.gmt ? n.getUTCMinutes() : n.getMinutes(),
      s = p.gmt ? n.getUTCSeconds() : n.getSeconds();
  var now = h * 3600 + m * 60 + s, from, to;
  if (a.length == 1) { from = a[0] * 3600; to = from + 3599; }
  else if (a.length == 2) { from = a[0] * 3600; to = a[1] * 3600 - 1; }
  else if (a.length == 4) { from = a[0] * 3600 + a[1] * 60; to = a[2] * 3600 + a[3] * 60 - 1; }
  else if (a.length == 6) { from = a[0] * 3600 + a[1] * 60 + a[2]; to = a[3] * 3600 + a[4] * 60 + a[5]; }
  else return false;
  if (isNaN(from) || isNaN(to)) return false;
  return __inRange(from, now, (to + 86400) % 86400);
}
function alert() {}
)JS";

// What the natives answer with, for the heap they run in.
struct Natives {
  // Borrowed from the caller of runScript() and not owned, so it is good only for the length of
  // that call.
  const Resolver* resolve;
  std::string myIp;
};

// The stash is an object that scripts cannot reach, so they can neither read nor replace the
// pointer. Both the stash and the property are popped again, which leaves the value stack as the
// calling native found it.
Natives* natives(duk_context* ctx) {
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, "natives");
  auto* n = static_cast<Natives*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return n;
}

// The first IPv4 address of a name, or null; the caller's resolver answers.
duk_ret_t dnsResolve(duk_context* ctx) {
  // Converts whatever the script passed without throwing, so a missing argument arrives as the
  // text "undefined". The string stays on the value stack at index 0, which keeps host valid
  // during the lookup.
  const char* host = duk_safe_to_string(ctx, 0);
  Natives* n = natives(ctx);
  std::string answer = host && *host && n && n->resolve ? (*n->resolve)(host) : std::string();
  if (answer.empty())
    duk_push_null(ctx);
  else
    duk_push_lstring(ctx, answer.data(), answer.size());
  // Tells Duktape that the value on top of the stack is the result.
  return 1;
}

duk_ret_t myIpAddress(duk_context* ctx) {
  Natives* n = natives(ctx);
  duk_push_string(ctx, n && !n->myIp.empty() ? n->myIp.c_str() : "127.0.0.1");
  return 1;
}

// Most significant byte first, whatever the machine's byte order: 258 becomes 0, 0, 1, 2.
void putU32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

// The caller has to make sure that four bytes exist at the offset. Without the cast to uint8_t a
// byte from 0x80 up could be sign-extended and overwrite the higher bits.
uint32_t getU32(const std::string& in, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; i++) v = (v << 8) | static_cast<uint8_t>(in[at + i]);
  return v;
}

// Only reached on an internal error of the interpreter; the caller sees no answer.
void fatal(void*, const char*) { _exit(3); }

// A script gets this much memory; past it allocations fail and the script
// ends with an error.
constexpr size_t kHeapBudget = 64 << 20;

// Counts the bytes asked for, without the size headers, and never exceeds kHeapBudget; the
// subtractions in the allocators rely on that.
struct Budget {
  size_t used = 0;
};

// Each block carries its size in front, so that frees give it back.
constexpr size_t kHeader = alignof(std::max_align_t);

void* budgetAlloc(void* udata, duk_size_t size) {
  auto* b = static_cast<Budget*>(udata);
  // Written as a subtraction because used + size could wrap around for a huge request.
  if (size > kHeapBudget - b->used) return nullptr;
  auto* p = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!p) return nullptr;
  *reinterpret_cast<size_t*>(p) = size;
  b->used += size;
  // The interpreter sees only the part behind the header. The header is as long as the strictest
  // alignment, so this address suits any type just as the block's start does.
  return p + kHeader;
}

void budgetFree(void* udata, void* ptr) {
  if (!ptr) return;
  auto* p = static_cast<unsigned char*>(ptr) - kHeader;
  static_cast<Budget*>(udata)->used -= *reinterpret_cast<size_t*>(p);
  std::free(p);
}

// A null pointer means allocate and a size of zero means free, as Duktape expects of its
// reallocation function.
void* budgetRealloc(void* udata, void* ptr, duk_size_t size) {
  if (!ptr) return budgetAlloc(udata, size);
  if (size == 0) {
    budgetFree(udata, ptr);
    return nullptr;
  }
  auto* b = static_cast<Budget*>(udata);
  auto* p = static_cast<unsigned char*>(ptr) - kHeader;
  const size_t old = *reinterpret_cast<size_t*>(p);
  // Only growth is charged: going from 100 to 150 bytes needs 50 left in the budget, and shrinking
  // always passes this test. Comparing the sizes first keeps the unsigned difference from
  // wrapping.
  if (size > old && size - old > kHeapBudget - b->used) return nullptr;
  auto* q = static_cast<unsigned char*>(std::realloc(p, size + kHeader));
  // After a failed realloc the old block is still valid and still counted, so nothing is adjusted.
  if (!q) return nullptr;
  *reinterpret_cast<size_t*>(q) = size;
  b->used = b->used - old + size;
  return q + kHeader;
}

// The budget is declared before ctx because creating the heap already allocates through it, and
// destroying the heap still gives memory back to it. The interpreter keeps the budget's address,
// so a Heap must stay where it was built.
struct Heap {
  Budget budget;
  duk_context* ctx = duk_create_heap(budgetAlloc, budgetRealloc, budgetFree, &budget, fatal);
  ~Heap() {
    if (ctx) duk_destroy_heap(ctx);
  }
};

std::string errorText(duk_context* ctx) {
  // Copied before the pop, after which the interpreter may free its string.
  std::string text = duk_safe_to_string(ctx, -1);
  duk_pop(ctx);
  return text;
}

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<std::string*>(user);
  const size_t n = size * count;
  // Returning fewer bytes than were delivered makes curl abort the transfer with a write error.
  // This holds the limit even when the size was not announced beforehand.
  if (out->size() + n > kMaxScriptBytes) return 0;
  out->append(data, n);
  return n;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

}  // namespace

// On success out holds the script's answer, on failure the error text; the return value says
// which.
bool runScript(const std::string& script, const std::string& url, const std::string& host,
               const Resolver& resolve, const std::string& myIp, std::string& out) {
  // Errors are answered, never thrown: the helper runs this where the
  // sanitizers of test builds could not follow an exception.
  auto failed = [&out](std::string text) {
    out = std::move(text);
    return false;
  };
  Heap heap;
  duk_context* ctx = heap.ctx;
  if (!ctx) return failed("Unable to start the PAC interpreter");
  Natives n{&resolve, myIp};
  duk_push_global_stash(ctx);
  // Only the address is stored, so the native functions work as long as this local variable
  // exists.
  duk_push_pointer(ctx, &n);
  duk_put_prop_string(ctx, -2, "natives");
  duk_pop(ctx);
  // Only the standard helpers: not the interpreter's own object either.
  duk_push_global_object(ctx);
  duk_del_prop_string(ctx, -1, "Duktape");
  duk_pop(ctx);
  duk_push_c_function(ctx, dnsResolve, 1);
  duk_put_global_string(ctx, "dnsResolve");
  duk_push_c_function(ctx, myIpAddress, 0);
  duk_put_global_string(ctx, "myIpAddress");
  if (duk_peval_string(ctx, kHelpers) != 0) return failed("PAC helpers: " + errorText(ctx));
  duk_pop(ctx);
  // Runs the script's top-level code, which defines its functions. It comes after the helpers, so
  // a script that defines a function under one of their names replaces it. The length is passed
  // along, so a NUL inside the script does not end it.
  if (duk_peval_lstring(ctx, script.data(), script.size()) != 0)
    return failed("PAC script: " + errorText(ctx));
  duk_pop(ctx);
  // The function found stays on the stack, below the two arguments pushed next. duk_pcall() takes
  // all three and leaves one value, either the result or the error.
  if (!duk_get_global_string(ctx, "FindProxyForURL") || !duk_is_callable(ctx, -1))
    return failed("PAC script has no FindProxyForURL");
  duk_push_lstring(ctx, url.data(), url.size());
  duk_push_lstring(ctx, host.data(), host.size());
  if (duk_pcall(ctx, 2) != 0) return failed("FindProxyForURL: " + errorText(ctx));
  // Has to come before the conversion below: duk_get_string() gives null for other types, and a
  // std::string cannot be assigned from null.
  if (!duk_is_string(ctx, -1)) return failed("FindProxyForURL did not answer a string");
  out = duk_get_string(ctx, -1);
  duk_pop(ctx);
  return true;
}

std::string evaluate(const std::string& script, const std::string& url, const std::string& host,
                     const Resolver& resolve, const std::string& myIp) {
  std::string out;
  if (!runScript(script, url, host, resolve, myIp, out)) throw plat::Exception(out.c_str());
  return out;
}

void pinLocalTime() {
  const char* tz = getenv("TZ");
  // A zone chosen in the environment takes precedence over the system's file.
  if (tz && *tz) return;
  // Without TZ the C library looks at /etc/localtime again on each mktime.
  // Its zone's rule closes the file (TZif 2 and later): that text is TZ.
  std::string rule = "UTC0";
  if (FILE* f = std::fopen("/etc/localtime", "rb")) {
    char buf[65536];
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    const std::string data(buf, n);
    // The length test protects the access to data[4]. A missing file, version 1 or a file without
    // its closing newline keeps the rule at UTC0.
    if (n > 5 && data.compare(0, 4, "TZif") == 0 && data[4] >= '2' && data.back() == '\n') {
      // The rule stands between the last two newlines, so the search starts before the final one.
      // If the data ends in a newline, "CET-1" and a newline, start is size - 7 and the five
      // characters behind it are taken. Two adjacent newlines mean an empty rule, which is
      // ignored.
      const size_t start = data.rfind('\n', data.size() - 2);
      if (start != std::string::npos && start + 2 < data.size())
        rule = data.substr(start + 1, data.size() - start - 2);
    }
  }
  // setenv() is not synchronised with getenv() in other threads, so this belongs before any are
  // started.
  setenv("TZ", rule.c_str(), 1);
  tzset();
}

std::string fetchScript(const std::string& url, long timeoutMs) {
  // Owns the handle, so it is also cleaned up when one of the exceptions below is thrown.
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw plat::Exception("Unable to fetch the PAC script");
  std::string body;
  char error[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,file");
  // Narrower than the list for the first URL: a web server cannot redirect the fetch to a local
  // file.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Never through a proxy: the script is what chooses one.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
  // Keeps curl from using signals for its timeouts, which would affect the whole process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Turns a status of 400 or above into an error; otherwise the server's error page would be
  // returned as the script.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Refuses at once when the server announces too large a size; collect() applies the same limit
  // to the bytes that arrive.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE, static_cast<long>(kMaxScriptBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK)
    throw plat::Exception(1, "Unable to fetch the PAC script: %s",
                          error[0] ? error : curl_easy_strerror(rc));
  return body;
}

std::string myIpAddress() {
  std::string answer = "127.0.0.1";
  // The address this machine would use outwards; a datagram socket's
  // connect sends nothing.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // When any step fails, the loopback address set above remains the answer. Connecting makes the
  // system choose a route and with it a local address, which getsockname() then reads.
  if (fd >= 0) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    inet_pton(AF_INET, "198.51.100.1", &to.sin_addr);
    sockaddr_in mine{};
    socklen_t len = sizeof mine;
    char text[INET_ADDRSTRLEN];
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &len) == 0 &&
        inet_ntop(AF_INET, &mine.sin_addr, text, sizeof text))
      answer = text;
    close(fd);
  }
  return answer;
}

// The count has a single byte, and the receiver refuses more than kMaxFields. Type R with the one
// field "ab" gives eight bytes: R, 1, then 0, 0, 0, 2, then a and b.
std::string encodeMessage(char type, std::initializer_list<std::string> fields) {
  std::string out(1, type);
  out += static_cast<char>(fields.size());
  for (const std::string& f : fields) {
    putU32(out, static_cast<uint32_t>(f.size()));
    out += f;
  }
  return out;
}

// Answers false while the message is incomplete and leaves the buffer untouched, so the caller can
// append more bytes and call again; parsing then restarts at the type byte.
bool takeMessage(std::string& buffer, Message& out) {
  if (buffer.size() < 2) return false;
  const size_t count = static_cast<uint8_t>(buffer[1]);
  if (count > kMaxFields) throw plat::Exception("PAC helper message with too many fields");
  size_t at = 2;
  std::vector<std::string> fields;
  for (size_t i = 0; i < count; i++) {
    if (buffer.size() < at + 4) return false;
    const uint32_t n = getU32(buffer, at);
    // Tested before waiting for the field's bytes, so an absurd length fails at once and does not
    // make the caller collect data for it.
    if (n > kMaxMessageBytes) throw plat::Exception("PAC helper message too long");
    if (buffer.size() < at + 4 + n) return false;
    fields.emplace_back(buffer, at + 4, n);
    at += 4 + n;
  }
  out.type = buffer[0];
  out.fields = std::move(fields);
  // Removes just this message; bytes that already belong to the next one move to the front for the
  // next call.
  buffer.erase(0, at);
  return true;
}

// Takes the first entry that can be used and passes over the others: "PROXY bad; SOCKS5 h:1080;
// DIRECT" gives "socks" and "h:1080", since the first entry has no port. When none fits, kind and
// hostPort keep their values.
bool firstUsable(const std::string& answer, std::string& kind, std::string& hostPort) {
  std::stringstream entries(answer);
  std::string entry;
  while (std::getline(entries, entry, ';')) {
    std::istringstream words(trim(entry));
    std::string type, where, extra;
    // Words that are missing leave their strings empty, and a third word makes a proxy entry
    // unusable.
    words >> type >> where >> extra;
    for (char& ch : type) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (type == "DIRECT" && where.empty()) {
      kind = "direct";
      hostPort.clear();
      return true;
    }
    // All three types give the kind "http". Types in neither group, such as SOCKS4, are skipped.
    const bool http = type == "PROXY" || type == "HTTP" || type == "HTTPS";
    const bool socks = type == "SOCKS" || type == "SOCKS5";
    if ((!http && !socks) || where.empty() || !extra.empty()) continue;
    // A port is needed: "host:port" or "[v6]:port".
    const size_t colon = where.rfind(':');
    // A last colon inside the brackets belongs to the address: "[::1]" has no port and is skipped,
    // while "[::1]:3128" passes.
    const size_t bracket = where.rfind(']');
    if (colon == std::string::npos || colon == 0 || colon + 1 == where.size() ||
        (bracket != std::string::npos && bracket > colon))
      continue;
    const std::string port = where.substr(colon + 1);
    // The port is not empty here, and at most five digits reach std::stoi, so it can neither throw
    // nor overflow.
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 ||
        std::stoi(port) < 1 || std::stoi(port) > 65535)
      continue;
    // Several colons without brackets mean a bare IPv6 address, where the port cannot be told from
    // the last group.
    if (where[0] != '[' && where.find(':') != colon) continue;
    kind = http ? "http" : "socks";
    hostPort = where;
    return true;
  }
  return false;
}

}  // namespace http::pac
