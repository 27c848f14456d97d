#pragma once

#include <memory>
#include <string>

#include "CloudCapsFixture.h"
#include "ScratchDir.h"
#include "hostedremoteaccess/BedCacheFile.h"
#include "hostedremoteaccess/CCredentials.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CloudTokenVault.h"
#include "http/HttpClient.h"
#include "os/PersistentStore.h"

namespace hratest {

// What the sign-in tests run on: the shared cloud set-up (the double with
// its authentication service and test identity provider), the
// authentication service's address, and the account's credentials in a
// scratch store. The credentials go before the client and the double.
class SignInCloud : public CloudCaps {
 public:
  SignInCloud();
  ~SignInCloud();
  SignInCloud(const SignInCloud&) = delete;
  SignInCloud& operator=(const SignInCloud&) = delete;

  // Starts the double and makes the client and the credentials; with no
  // vault the tokens stay in the file.
  void startCloud(hostedremoteaccess::CloudTokenVault* vault = nullptr);
  // An HTTPS client that trusts the double's root (the provider's side).
  std::unique_ptr<http::HttpClient> providerClient();

  plattest::ScratchDir dir;
  os::PersistentStoreFile store{dir.path().c_str()};
  hostedremoteaccess::BedCacheFile cache{&store, false};
  hostedremoteaccess::CloudTokenVault noVault{false};
  std::unique_ptr<hostedremoteaccess::CCredentials> creds;
};

// Plays the browser: one GET, the Location of the answer.
class Browser : public http::HttpCallback {
 public:
  explicit Browser(std::unique_ptr<http::HttpClient> http) : http_(std::move(http)) {}
  bool headersReceived(http::HttpRequest*, int32_t s) override;
  void requestComplete(http::HttpRequest* r) override;
  void requestFailed(http::HttpRequest*, const plat::Exception& e) override;
  // Expects a redirect (302).
  std::string follow(hosted::test::CloudClient& client, const std::string& url);

 private:
  std::unique_ptr<http::HttpClient> http_;
  bool done = false;
  int status = 0;
  std::string location;
};

}  // namespace hratest
