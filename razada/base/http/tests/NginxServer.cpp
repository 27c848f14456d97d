/*
 * Writes an nginx configuration into a scratch folder, starts nginx on it and waits for its ports,
 * all within the constructor. The caller checks ready() and then adds files, which nginx picks up
 * from disk on the next request. The servers share one set of locations through an include file,
 * so a path behaves alike on each port.
 */
#include "NginxServer.h"

#include <filesystem>
#include <fstream>

namespace httptest {

// dir_ is set from scratch_.path(), which works because scratch_ is declared before dir_ in the
// class.
NginxServer::NginxServer(const std::string& certChain, const std::string& key)
    : dir_(scratch_.path()) {
  std::filesystem::create_directories(dir_ + "/www");
  port_ = io::test::unusedPort();
  if (!certChain.empty()) tlsPort_ = io::test::unusedPort();
  closingPort_ = io::test::unusedPort();
  const std::string www = dir_ + "/www";
  // The temporary stream closes at the end of the statement, so the file is complete before nginx
  // reads it. A sub_filter makes nginx drop the Content-Length, as the body might change size, and
  // so the reply is chunked.
  std::ofstream(dir_ + "/locations.conf")
      << "location /chunked/ { sub_filter 'zzz' 'yyy'; sub_filter_once off; sub_filter_types *; }\n"
      << "location /slow/ { limit_rate 1k; limit_rate_after 0; }\n"
      << "location = /empty { return 204; }\n";
  const std::string inc = " include " + dir_ + "/locations.conf;";
  std::ofstream conf(dir_ + "/nginx.conf");
  // With "daemon off" nginx stays in the foreground, so the process that daemon_ starts is the
  // server itself and can be stopped directly.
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
  // Flushes the configuration to disk; nginx is started on the next line and could otherwise read
  // a partial file.
  conf.close();
  // The -e option covers errors raised before the error_log line of the configuration has been
  // read.
  daemon_.start({"nginx", "-p", dir_, "-c", dir_ + "/nginx.conf", "-e", dir_ + "/error.log"});
  ready_ = daemon_.waitForPorts({port_, tlsPort_, closingPort_});
}

NginxServer::~NginxServer() { daemon_.stop(); }

void NginxServer::writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path p = www() + "/" + path;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string NginxServer::accessLog() const { return io::test::readFile(dir_ + "/access.log"); }
std::string NginxServer::errorLog() const { return io::test::readFile(dir_ + "/error.log"); }

}  // namespace httptest
