/*
 * Builds the credentials and clients the sign-in tests run on, and plays the browser's single
 * step. startCloud brings up the base set-up first, since the credentials are built on its caps
 * client. Browser::follow sends one GET and turns the client's loop until a callback sets done.
 */
#include "SignInCloud.h"

#include <gtest/gtest.h>

#include "http/CreateHttpClient.h"
#include "plat/Exception.h"
#include "ssl/SslCertLookup.h"

namespace hratest {

using namespace hostedremoteaccess;

SignInCloud::SignInCloud() = default;

SignInCloud::~SignInCloud() { creds.reset(); }

void SignInCloud::startCloud(CloudTokenVault* vault) {
  CloudCaps::startCloud();
  caps->recordUri(0, cloud.accountUri("auth").c_str(), 300, CapsParams());
  creds = std::make_unique<CCredentials>(caps.get(), &cache, 0, vault ? vault : &noVault, &clock);
}

std::unique_ptr<http::HttpClient> SignInCloud::providerClient() {
  return http::createHttpClient(
      std::unique_ptr<ssl::SslCertLookup>(new ssl::SystemCertStore(cloud.pkiFile("root").c_str())));
}

bool Browser::headersReceived(http::HttpRequest*, int32_t s) {
  status = s;
  return true;
}

void Browser::requestComplete(http::HttpRequest* r) {
  const char* l = http::HttpRequest::getResponseHeader(r, "Location");
  // An answer without a Location header gives an empty string, not a null pointer.
  location = l ? l : "";
  done = true;
}

void Browser::requestFailed(http::HttpRequest*, const plat::Exception& e) {
  // The failure text takes the location's place, so the status check in follow prints it.
  location = std::string("failed: ") + e.msg();
  done = true;
}

std::string Browser::follow(hosted::test::CloudClient& client, const std::string& url) {
  done = false;
  status = 0;
  std::unique_ptr<http::HttpRequest> r(http_->createRequest("GET", url.c_str()));
  r->start(this);
  EXPECT_TRUE(client.runUntil([&] { return done; })) << "waited for the provider's redirect";
  EXPECT_EQ(status, 302) << location;
  return location;
}

}  // namespace hratest
