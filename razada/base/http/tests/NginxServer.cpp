#include "NginxServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace httptest {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace

NginxServer::NginxServer(const std::string& certChain, const std::string& key) {
  char tmpl[] = "/tmp/qtm-nginx-XXXXXX";
  const char* made = mkdtemp(tmpl);
  if (!made) throw std::runtime_error("mkdtemp failed");
  dir_ = made;
  std::filesystem::create_directories(dir_ + "/www");
  port_ = freePort();
  if (!certChain.empty()) tlsPort_ = freePort();
  closingPort_ = freePort();
  const std::string www = dir_ + "/www";
  std::ofstream(dir_ + "/locations.conf")
      << "location /chunked/ { sub_filter 'zzz' 'yyy'; sub_filter_once off; sub_filter_types *; }\n"
      << "location /slow/ { limit_rate 1k; limit_rate_after 0; }\n"
      << "location = /empty { return 204; }\n";
  const std::string inc = " include " + dir_ + "/locations.conf;";
  std::ofstream conf(dir_ + "/nginx.conf");
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << dir_ << "/nginx.pid;\n"
       << "error_log " << dir_ << "/error.log warn;\n"
       << "events { worker_connections 256; }\n"
       << "http {\n"
       << "  log_format conn '$connection $connection_requests $request_method $uri $status';\n"
       << "  access_log " << dir_ << "/access.log conn;\n"
       << "  default_type application/octet-stream;\n"
       << "  keepalive_timeout 60s;\n  keepalive_requests 100000;\n"
       << "  sendfile on;\n  tcp_nopush off;\n"
       << "  root " << www << ";\n"
       << "  server { listen 127.0.0.1:" << port_ << ";" << inc << " }\n"
       << "  server { listen 127.0.0.1:" << closingPort_
       << "; keepalive_requests 2; keepalive_timeout 1s;" << inc << " }\n";
  if (tlsPort_)
    conf << "  server { listen 127.0.0.1:" << tlsPort_ << " ssl;\n"
         << "    ssl_certificate " << certChain << ";\n"
         << "    ssl_certificate_key " << key << ";\n"
         << "    ssl_protocols TLSv1.2;" << inc << " }\n";
  conf << "}\n";
  conf.close();
  pid_ = fork();
  if (pid_ == 0) {
    // Holds no pipe of the test runner open, whatever happens to its parent.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execlp("nginx", "nginx", "-p", dir_.c_str(), "-c", (dir_ + "/nginx.conf").c_str(), "-e",
           (dir_ + "/error.log").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    bool all = true;
    for (int p : {port_, tlsPort_, closingPort_})
      if (p && !accepts(p)) all = false;
    if (all) {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

NginxServer::~NginxServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void NginxServer::writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path p = www() + "/" + path;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string NginxServer::accessLog() const { return slurp(dir_ + "/access.log"); }
std::string NginxServer::errorLog() const { return slurp(dir_ + "/error.log"); }

}  // namespace httptest
