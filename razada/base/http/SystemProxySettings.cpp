#include "http/SystemProxySettings.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "http/PacScript.h"
#include "io/Endpoint.h"
#include "io/IpInfo.h"
#include "io/NetMask.h"
#include "plat/LogSrc.h"
#include "plat/StrUtil.h"

namespace http {

namespace {

plat::LogSrc settingsLog("ProxySettings");

constexpr size_t kMaxAnswerBytes = 64 * 1024;

const char* envValue(const char* lower, const char* upper) {
  const char* v = std::getenv(lower);
  if (!v || !*v) v = std::getenv(upper);
  return v && *v ? v : nullptr;
}

std::vector<std::string> split(const std::string& text, const char* separators) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t end = text.find_first_of(separators, pos);
    const std::string item =
        text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!item.empty()) out.push_back(item);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

struct GObjectUnref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
using SettingsPtr = std::unique_ptr<GSettings, GObjectUnref>;

std::string getString(GSettings* s, const char* key) {
  gchar* v = g_settings_get_string(s, key);
  std::string out = v ? v : "";
  g_free(v);
  return out;
}

void readRow(GSettings* parent, const char* child, SystemProxyValues::Proxy& row) {
  SettingsPtr s(g_settings_get_child(parent, child));
  if (!s) return;
  const std::string host = getString(s.get(), "host");
  if (host.empty()) return;
  row.host = host;
  const int port = g_settings_get_int(s.get(), "port");
  if (port > 0) row.port = port;
}

bool isAddress(const char* host) {
  try {
    io::IpInfo info(host, 0);
    return true;
  } catch (const plat::Exception&) {
    return false;
  }
}

bool endsWithNoCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         strcasecmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

}  // namespace

GSettingsBackend* SystemProxyValues::backend = nullptr;
ProxyCredentialStore* ProxyCredentialStore::installed = nullptr;
ProxyCredentialStore::~ProxyCredentialStore() = default;

SystemProxyValues SystemProxyValues::fromEnvironment() {
  SystemProxyValues v;
  const char* http = envValue("http_proxy", "HTTP_PROXY");
  const char* https = envValue("https_proxy", "HTTPS_PROXY");
  if (http) v.http.host = http;
  if (https) v.https.host = https;
  if (!http && !https) {
    // Only a SOCKS proxy is taken from all_proxy; HTTP ones come from their own variables.
    if (const char* all = envValue("all_proxy", "ALL_PROXY")) {
      std::string text = all;
      // socks5h (the proxy resolves names) is what a SOCKS 5 connection here does anyway.
      if (strncasecmp(text.c_str(), "socks5h://", 10) == 0) text = "socks5://" + text.substr(10);
      io::EndpointUri uri(text.c_str());
      const char* scheme = uri.scheme.isNull() ? "" : uri.scheme.c_str();
      if (!std::strcmp(scheme, "socks") || !std::strcmp(scheme, "socks5")) v.socks.host = text;
    }
  }
  if (const char* none = envValue("no_proxy", "NO_PROXY")) {
    for (const std::string& entry : split(none, ", \t")) {
      v.exceptions.push_back(entry);
      // "example.com" in no_proxy covers its subdomains too.
      if (entry[0] != '.' && entry != "*" && !isAddress(entry.c_str()) &&
          entry.find('/') == std::string::npos)
        v.exceptions.push_back("." + entry);
    }
  }
  return v;
}

SystemProxyValues SystemProxyValues::read(GSettingsBackend* backend) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE) : nullptr;
  if (!schema) return fromEnvironment();
  SettingsPtr s(g_settings_new_full(schema, backend, nullptr));
  g_settings_schema_unref(schema);
  const std::string mode = getString(s.get(), "mode");
  if (mode != "manual" && mode != "auto") return fromEnvironment();
  SystemProxyValues v;
  if (mode == "auto") {
    v.pacEnabled = true;
    v.pacUrl = getString(s.get(), "autoconfig-url");
    return v;
  }
  gchar** hosts = g_settings_get_strv(s.get(), "ignore-hosts");
  for (gchar** h = hosts; h && *h; ++h) v.exceptions.push_back(*h);
  g_strfreev(hosts);
  readRow(s.get(), "http", v.http);
  readRow(s.get(), "https", v.https);
  readRow(s.get(), "socks", v.socks);
  return v;
}

io::ProxyFetcher* SystemProxySettings::createFetcher(const char* host, int port, bool useKeychain,
                                                     const io::ProxyCredentials& credentials) {
  return createFetcher(host, port, useKeychain, credentials,
                       SystemProxyValues::read(SystemProxyValues::backend));
}

io::ProxyFetcher* SystemProxySettings::createFetcher(const char* host, int port, bool useKeychain,
                                                     const io::ProxyCredentials& credentials,
                                                     const SystemProxyValues& values) {
  if (values.pacEnabled && values.pacUrl)
    return new PacFetcher(host, port, credentials.copy(), values.pacUrl->c_str());
  SystemProxySettings settings(host, port);
  std::string bypass;
  if (values.excludeSimpleHostnames) bypass = "<local>";
  for (const std::string& e : values.exceptions) bypass += (bypass.empty() ? "" : " ") + e;
  if (!bypass.empty()) settings.set(Kind::Bypass, Setting{bypass, "", {}});
  const struct {
    Kind kind;
    const SystemProxyValues::Proxy& row;
    ProxyCredentialStore::Kind store;
  } rows[] = {{Kind::Http, values.http, ProxyCredentialStore::Kind::Http},
              {Kind::Https, values.https, ProxyCredentialStore::Kind::Https},
              {Kind::Socks, values.socks, ProxyCredentialStore::Kind::Socks}};
  for (const auto& r : rows) {
    if (r.row.enabled && !*r.row.enabled) continue;
    if (!r.row.host) continue;
    Setting setting;
    const int rowPort = r.row.port.value_or(0);
    setting.server =
        rowPort < 1 ? *r.row.host : io::endpointName(r.row.host->c_str(), rowPort, 0, 0).c_str();
    if (useKeychain && ProxyCredentialStore::installed) {
      io::EndpointUri uri(r.row.host->c_str());
      const char* bare = uri.scheme.isNull() ? r.row.host->c_str() : uri.host.c_str();
      plat::String name;
      int ignored = 0;
      try {
        io::parseEndpointName(bare, &name, &ignored, 1, 0);
        const plat::String h = io::stripBrackets(name.c_str());
        ProxyCredentialStore::installed->find(h.c_str(), r.store, rowPort < 1 ? 0 : rowPort,
                                              setting.user, setting.password);
      } catch (const plat::Exception&) {
        // An unreadable host gets no stored credentials; readProxy reports it.
      }
    }
    settings.set(r.kind, std::move(setting));
  }
  io::ProxyFetcher* fetcher = settings.staticFetcher(credentials);
  return fetcher ? fetcher : io::ProxyFetcherSync::makeDirect();
}

io::ProxyFetcher* SystemProxySettings::staticFetcher(const io::ProxyCredentials& credentials) {
  if (isBypassed()) {
    settingsLog.debug("Host appears in proxy bypass list");
    return io::ProxyFetcherSync::makeDirect();
  }
  std::string server;
  io::ProxyCredentials creds;
  if (readProxy(Kind::Socks, "socks", "socks5", server, creds, credentials))
    return io::ProxyFetcherSync::makeSocks(server.c_str(), std::move(creds));
  if (readProxy(Kind::Https, "http", "https", server, creds, credentials) ||
      readProxy(Kind::Http, "http", "https", server, creds, credentials))
    return io::ProxyFetcherSync::makeHttp(server.c_str(), std::move(creds));
  return nullptr;
}

bool SystemProxySettings::readProxy(Kind kind, const char* scheme1, const char* scheme2,
                                    std::string& server, io::ProxyCredentials& creds,
                                    const io::ProxyCredentials& callerCreds) {
  const char* display = kind == Kind::Http    ? "HTTP proxy"
                        : kind == Kind::Https ? "HTTPS proxy"
                                              : "SOCKS proxy";
  auto it = settings_.find(kind);
  if (it == settings_.end()) {
    settingsLog.verbose("%s is not set", display);
    return false;
  }
  try {
    const Setting& setting = it->second;
    io::EndpointUri uri(setting.server.c_str());
    const bool hasScheme = !uri.scheme.isNull() && uri.scheme.c_str()[0];
    const char* scheme = hasScheme ? uri.scheme.c_str() : scheme1;
    std::string user;
    plat::SecureString password;
    if (!uri.user.isNull() && uri.user.c_str()[0]) {
      user = uri.user.c_str();
      if (!uri.password.isNull()) password = plat::SecureString(plat::String(uri.password.c_str()));
    } else {
      user = setting.user;
      if (!setting.password.isNull())
        password = plat::SecureString(plat::String(setting.password.c_str()));
    }
    const char* hostPart = !uri.host.isNull() ? uri.host.c_str() : setting.server.c_str();
    const bool anyCreds = !user.empty() || !password.isNull();
    settingsLog.debug("%s is %s://%s%s", display, scheme, anyCreds ? "***:***@" : "",
                      hostPart ? hostPart : "");
    if (hasScheme && std::strcmp(scheme, scheme1) != 0 && std::strcmp(scheme, scheme2) != 0)
      return false;
    if (!hostPart || !*hostPart) return false;
    const int defaultPort = !std::strcmp(scheme, "http")    ? 80
                            : !std::strcmp(scheme, "https") ? 443
                                                            : 1080;
    plat::String host;
    int port = defaultPort;
    io::parseEndpointName(hostPart, &host, &port, defaultPort, 0);
    const plat::String bare = io::stripBrackets(host.c_str());
    server = io::endpointName(bare.c_str(), port, -1, 0).c_str();
    // makeHttp and makeSocks read "host:port".
    creds = callerCreds.copy();
    if (!user.empty() && (creds.userName.isNull() || user != creds.userName.c_str()))
      creds.userName = plat::String(user.c_str());
    if (!password.isNull()) creds.password = std::move(password);
    return true;
  } catch (const plat::Exception&) {
    settingsLog.debug("%s is invalid", display);
    return false;
  }
}

bool SystemProxySettings::isBypassed() {
  auto it = settings_.find(Kind::Bypass);
  if (it == settings_.end()) return false;
  const std::string& list = it->second.server;
  settingsLog.debug("Bypass list is %s", list.c_str());
  const bool hostIsAddress = isAddress(host_.c_str());
  std::string hostCopy = host_;
  if (!hostCopy.empty() && hostCopy.back() == '.') hostCopy.pop_back();
  for (std::string entry : split(list, ", \t")) {
    try {
      plat::String eh;
      int ep = -1;
      io::parseEndpointName(entry.c_str(), &eh, &ep, -1, 0);
      if (ep != port_) continue;
      entry = io::stripBrackets(eh.c_str()).c_str();
    } catch (const plat::Exception&) {
      // No explicit port: the entry applies to every port.
    }
    if (entry == "*") return true;
    bool isMask = false;
    try {
      io::NetMask mask(entry.c_str());
      isMask = true;
      if (hostIsAddress && mask.match(io::stripBrackets(host_.c_str()).c_str())) return true;
    } catch (const plat::Exception&) {
    }
    if (isMask || hostIsAddress) continue;
    if (!entry.empty() && entry.back() == '.') entry.pop_back();
    if (entry.size() >= 2 && entry[0] == '*' && entry[1] == '.') entry.erase(0, 1);
    if (entry == "<local>") {
      if (hostCopy.find('.') == std::string::npos) return true;
      continue;
    }
    if (!entry.empty() && entry[0] == '.') {
      if (hostCopy.size() > entry.size() && endsWithNoCase(hostCopy, entry)) return true;
      continue;
    }
    if (strcasecmp(entry.c_str(), hostCopy.c_str()) == 0) return true;
  }
  return false;
}

PacFetcher::PacFetcher(const char* host, int port, io::ProxyCredentials credentials,
                       const char* pacUrl)
    : io::FdHandler(-1, false),
      host_(host ? host : ""),
      port_(port),
      credentials_(std::move(credentials)),
      pacUrl_(pacUrl ? pacUrl : "") {}

PacFetcher::~PacFetcher() {
  startTimer_.cancel();
  cancel();
}

void PacFetcher::fetch(io::ProxyFetcherCallback* callback) {
  callback_ = callback;
  cancel();
  startTimer_.start(0);
}

bool PacFetcher::timerExpired(plat::Timer* timer) {
  if (timer == &startTimer_)
    startPac();
  else if (timer == &timeLimit_)
    fail("PAC execution timed out");
  return false;
}

std::string PacFetcher::helperPath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = 0;
    std::string beside(self);
    beside = beside.substr(0, beside.rfind('/') + 1) + kHelperName;
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
#ifdef QTM_PAC_HELPER
  // Test programs live elsewhere in the build than the helper.
  if (access(QTM_PAC_HELPER, X_OK) == 0) return QTM_PAC_HELPER;
#endif
  return std::string();
}

void PacFetcher::startPac() {
  settingsLog.debug("Fetching PAC from URL: %s", plat::maskUrlPassword(pacUrl_.c_str()).c_str());
  io::EndpointUri pac(pacUrl_.c_str());
  const char* scheme = pac.scheme.isNull() ? "" : pac.scheme.c_str();
  if (std::strcmp(scheme, "http") != 0 && std::strcmp(scheme, "https") != 0 &&
      std::strcmp(scheme, "file") != 0) {
    fail("Invalid ProxyAutoConfigURLString");
    return;
  }
  std::string target;
  try {
    target = std::string("https://") + io::endpointName(host_.c_str(), port_, 443, 0).c_str() + "/";
  } catch (const plat::Exception&) {
    target.clear();
  }
  if (target.empty() || host_.empty()) {
    fail(("Invalid target URL: " + target).c_str());
    return;
  }
  const std::string helper = helperPath();
  io::FdManager* loop = io::FdManager::current();
  int fds[2];
  if (helper.empty() || !loop || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    fail(helper.empty() ? "PAC helper not found" : "PAC execution could not start");
    return;
  }
  // A fresh program with the socket as descriptor 0, /dev/null as 1 and 2,
  // nothing else of ours and no environment but where certificates are.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<std::string> env;
  for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR"})
    if (const char* v = getenv(name)) env.push_back(std::string(name) + "=" + v);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = helper;
  char* const argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  const int err = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    fail("PAC execution could not start");
    return;
  }
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  child_ = pid;
  fd_ = fds[0];
  input_.clear();
  resolves_ = 0;
  running_ = true;
  loop->setRegistered(this, true);
  loop->setInterest(this, true, false);
  timeLimit_.start(timeLimitMs_);
  const std::string host = io::stripBrackets(host_.c_str()).c_str();
  send(pac::encodeMessage('Q', {pacUrl_, target, host, std::to_string(timeLimitMs_)}));
}

bool PacFetcher::send(const std::string& bytes) {
  // Small messages into an empty socket buffer: a write that cannot take
  // them whole means the helper is stuck or gone.
  const ssize_t n = fd_ >= 0 ? ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
  if (n == static_cast<ssize_t>(bytes.size())) return true;
  // The caller may go inside the failure's callback.
  fail("PAC helper does not listen");
  return false;
}

void PacFetcher::fdReadable() {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      if (input_.size() + static_cast<size_t>(n) > kMaxAnswerBytes + 64) {
        fail("PAC answer too long");
        return;
      }
      input_.append(buf, static_cast<size_t>(n));
      try {
        pac::Message m;
        while (running_ && pac::takeMessage(input_, m)) {
          if (m.fields.size() != 1) throw plat::Exception("invalid PAC callback");
          if (m.type == 'O') {
            answered(m.fields[0]);
            return;
          }
          if (m.type == 'E') {
            fail(m.fields[0].c_str());
            return;
          }
          if (m.type != 'R' || resolver_) throw plat::Exception("invalid PAC callback");
          if (++resolves_ > kMaxResolves || m.fields[0].size() > 255) {
            if (!send(pac::encodeMessage('A', {""}))) return;
            continue;
          }
          resolver_ = io::IpResolver::inst();
          resolver_->resolve(this, m.fields[0].c_str(), 0, AF_INET);
        }
      } catch (const plat::Exception& e) {
        fail(e.msg());
        return;
      }
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    break;
  }
  // The helper ended without an answer (killed by its filter, perhaps).
  fail("invalid PAC callback");
}

void PacFetcher::resolved(io::IpResolver*, const std::vector<io::IpInfo>& addresses) {
  resolver_ = nullptr;
  std::string text;
  for (const io::IpInfo& a : addresses)
    if (a.family() == AF_INET) {
      text = a.hostString();
      break;
    }
  send(pac::encodeMessage('A', {text}));
}

void PacFetcher::resolveFailed(io::IpResolver*, const plat::Exception&) {
  resolver_ = nullptr;
  send(pac::encodeMessage('A', {""}));
}

void PacFetcher::resolverDestroyed(io::IpResolver*) {
  resolver_ = nullptr;
  if (running_) send(pac::encodeMessage('A', {""}));
}

void PacFetcher::answered(const std::string& answer) {
  if (!running_) return;
  cancel();
  std::string kind, hostPort;
  if (!pac::firstUsable(answer, kind, hostPort)) {
    fail("No proxies returned in PAC callback");
    return;
  }
  if (kind == "direct")
    inner_.reset(io::ProxyFetcherSync::makeDirect());
  else if (kind == "socks")
    inner_.reset(io::ProxyFetcherSync::makeSocks(hostPort.c_str(), credentials_.copy()));
  else
    inner_.reset(io::ProxyFetcherSync::makeHttp(hostPort.c_str(), credentials_.copy()));
  inner_->fetch(this);
}

void PacFetcher::fail(const char* message) {
  cancel();
  settingsLog.debug("PAC execution failed: %s", message);
  settingsLog.debug("PAC executor falling back to direct");
  inner_.reset(io::ProxyFetcherSync::makeDirect());
  inner_->fetch(this);
}

void PacFetcher::cancel() {
  timeLimit_.cancel();
  inner_.reset();
  running_ = false;
  if (resolver_) {
    resolver_->cancel(this);
    resolver_ = nullptr;
  }
  if (fd_ >= 0) {
    if (io::FdManager* loop = io::FdManager::current()) loop->setRegistered(this, false);
    close(fd_);
    fd_ = -1;
  }
  if (child_ > 0) {
    kill(child_, SIGKILL);
    while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
  }
  input_.clear();
}

void PacFetcher::proxyFetched(io::ProxyFetcher*, const char* proxyUrl,
                              const io::ProxyCredentials& credentials) {
  // The caller may delete this fetcher inside its callback.
  if (callback_) callback_->proxyFetched(this, proxyUrl, credentials);
}

void PacFetcher::fetchFailed(io::ProxyFetcher*, const plat::Exception& e) {
  if (callback_) callback_->fetchFailed(this, e);
}

}  // namespace http
