#include "CloudDouble.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace hosted::test {

namespace {

// The double runs on Debian's interpreter, which has aiohttp.
constexpr const char* kPython = "/usr/bin/python3";

std::string tail(const std::string& text, size_t lines) {
  size_t pos = text.size();
  while (lines-- > 0 && pos > 0) {
    size_t nl = text.rfind('\n', pos - 1);
    if (nl == std::string::npos) return text;
    pos = nl;
  }
  return text.substr(pos);
}

std::string uriHost(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

CloudDouble::CloudDouble() : CloudDouble(Options{}) {}

CloudDouble::CloudDouble(Options options) : options_(std::move(options)) {
  if (options_.hosts.empty()) options_.hosts.push_back("127.0.0.1");
  host_ = options_.hosts.front();
}

CloudDouble::~CloudDouble() { stop(); }

void CloudDouble::start() {
  stop();
  dir_.emplace();
  // The double takes free ports itself and says which in "info".
  std::vector<std::string> argv = {kPython,
                                   "-B",
                                   QTM_CLOUDDOUBLE_DIR,
                                   "--dir",
                                   dir_->path(),
                                   "--key-cache",
                                   QTM_CLOUDDOUBLE_KEYS,
                                   "--client-cert",
                                   options_.clientCert,
                                   "--remove-dir-when-orphaned"};
  for (const std::string& h : options_.hosts) {
    argv.push_back("--host");
    argv.push_back(h);
  }
  daemon_.start(argv);
  // Making the PKI takes a moment on a loaded machine: six waits of 5 s at
  // most, each of which ends at once when the double has exited.
  bool ready = false;
  for (int i = 0; i < 6 && !ready; i++) ready = daemon_.waitForPath(dir_->path() + "/ready.json");
  if (!ready) {
    std::string why = lastErrors();
    stop();
    throw std::runtime_error("the cloud double did not write ready.json within 30 s:\n" + why);
  }
  plat::SharedPtr<plat::JsonObject> info = control(R"({"op":"info"})");
  httpsPort_ = static_cast<int>(info->get("httpsPort")->asNumber().get(1, 65535));
  httpPort_ = static_cast<int>(info->get("httpPort")->asNumber().get(1, 65535));
  udpPort_ = static_cast<int>(info->get("udpPort")->asNumber().get(1, 65535));
  relayPort_ = static_cast<int>(info->get("relayPort")->asNumber().get(1, 65535));
}

void CloudDouble::stop() {
  daemon_.stop();
  udpPort_ = relayPort_ = 0;
  dir_.reset();
}

std::string CloudDouble::lastErrors() const {
  return tail(io::test::readFile(dir() + "/stderr.log"), 20) +
         tail(io::test::readFile(dir() + "/double.log"), 20);
}

std::string CloudDouble::httpsBase() const {
  return "https://" + uriHost(host_) + ":" + std::to_string(httpsPort_);
}

std::string CloudDouble::httpBase() const {
  return "http://" + uriHost(host_) + ":" + std::to_string(httpPort_);
}

std::string CloudDouble::bootstrapUri(const std::string& region) const {
  return httpsBase() + "/bootstrap/" + region + "/configuration";
}

std::string CloudDouble::plainBootstrapUri(const std::string& region) const {
  return httpBase() + "/bootstrap/" + region + "/configuration";
}

std::string CloudDouble::regionUri(const std::string& region) const {
  return httpsBase() + "/bootstrap/" + region + "/region";
}

std::string CloudDouble::discoveryUri() const { return httpsBase() + "/discovery"; }

std::string CloudDouble::accountUri(const std::string& service) const {
  return httpsBase() + "/" + service;
}

std::string CloudDouble::brokerUri() const { return httpsBase() + "/broker"; }

std::string CloudDouble::rendezvousUri() const { return httpsBase() + "/rendezvous"; }

plat::SharedPtr<plat::JsonObject> CloudDouble::control(const std::string& request) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string path = controlPath();
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  // A double that stops answering fails the call instead of hanging the test.
  timeval limit{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string reply;
  bool sent = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  // One request a line: JSON's own line breaks can only stand between tokens.
  std::string line = request;
  std::replace(line.begin(), line.end(), '\n', ' ');
  line += "\n";
  for (size_t off = 0; sent && off < line.size();) {
    ssize_t n = write(fd, line.data() + off, line.size() - off);
    if (n <= 0) sent = false;
    off += n > 0 ? static_cast<size_t>(n) : 0;
  }
  char buf[65536];
  while (sent && (reply.empty() || reply.back() != '\n')) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (reply.empty() || reply.back() != '\n')
    throw std::runtime_error("no answer from the cloud double's control socket to " + request);
  plat::JsonReader reader(reply.data(), static_cast<int32_t>(reply.size() - 1));
  plat::SharedPtr<plat::JsonObject> obj =
      plat::JsonValue::objectPtr(plat::JsonValue::parse(reader));
  if (!obj->get("ok")->asBool().value())
    throw std::runtime_error("the cloud double refused " + request + ": " +
                             obj->get("error")->asString().c_str());
  return obj;
}

plat::SharedPtr<plat::JsonArray> CloudDouble::requests(const std::string& path) {
  plat::JsonObject req;
  req.setString("op", "requests");
  if (!path.empty()) req.setString("path", path.c_str());
  return control(plat::JsonValue::toString(req).c_str())->getArray("requests");
}

}  // namespace hosted::test
