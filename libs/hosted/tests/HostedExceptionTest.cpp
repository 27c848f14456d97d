#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "hosted/HostedException.h"
#include "http/HttpError.h"
#include "io/ProxyConnector.h"

namespace {

using hosted::HostedException;

struct Case {
  const char* name;
  std::function<HostedException()> make;
  const char* code;
  const char* message;
  const char* proxyCode;
};

TEST(HostedException, CodesMessagesAndProxyCodes) {
  const plat::Exception refused("Connection refused");
  const io::ProxyError proxy(io::ProxyError::AuthenticationFailed, "proxy.example:3128");
  const std::string longCode(40, 'C');
  const io::ProxyError denied(io::ProxyError::ConnectDenied, "127.0.0.1::1080");
  const http::HttpFailure wrapped("Error connecting: refused", denied.type(), &denied);
  const http::HttpFailure wrappedPlain("Error connecting: refused", refused.type(), &refused);
  // Kept past its cause, as a handler may keep it.
  auto gone = std::make_unique<io::ProxyError>(io::ProxyError::ConnectDenied, "127.0.0.1::1080");
  const http::HttpFailure kept("Error connecting: refused", gone->type(), gone.get());
  gone.reset();
  const http::HttpFailure copied(kept);
  const http::HttpFailure rewrapped("Request failed", kept.type(), &kept);
  const Case cases[] = {
      // The HTTP client's failure keeps a proxy's refusal reachable.
      {"proxy refusal through the HTTP client",
       [&] { return HostedException(HostedException::Application, wrapped); }, "Network", nullptr,
       "ConnectDenied"},
      {"socket failure through the HTTP client",
       [&] { return HostedException(HostedException::Application, wrappedPlain); }, "Network",
       nullptr, ""},
      {"HTTP failure kept after its cause went",
       [&] { return HostedException(HostedException::Application, kept); }, "Network", nullptr,
       "ConnectDenied"},
      {"copy of that failure",
       [&] { return HostedException(HostedException::Application, copied); }, "Network", nullptr,
       "ConnectDenied"},
      {"failure wrapping that failure",
       [&] { return HostedException(HostedException::Application, rewrapped); }, "Network", nullptr,
       "ConnectDenied"},
      {"no code", [] { return HostedException(HostedException::Bootstrap, nullptr); },
       "GeneralError", "Hosted Bootstrap error", ""},
      {"unknown code, no text",
       [] { return HostedException(HostedException::PeerToPeer, "Whatever"); }, "Whatever",
       "Hosted Peer-to-Peer error", ""},
      {"general code", [] { return HostedException(HostedException::Configuration, "ConfigPkg"); },
       "ConfigPkg", "Hosted Configuration error: Invalid Bootstrap package", ""},
      {"given text",
       [] { return HostedException(HostedException::Application, "BED", "bad body"); }, "BED",
       "Hosted Application error: bad body", ""},
      {"directory code",
       [] { return HostedException(HostedException::Application, "DIRNoServer"); }, "DIRNoServer",
       "Hosted Application error: The Server does not exist", ""},
      {"40-byte code",
       [&] { return HostedException(HostedException::Discovery, longCode.c_str()); },
       "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", "Hosted Discovery error", ""},
      {"code cut on a character",
       [] {
         return HostedException(HostedException::Discovery,
                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234\xC3\xA9");
       },
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "Hosted Discovery error", ""},
      {"discovery service code", [] { return hosted::HostedDiscoveryException("DSYNoService"); },
       "DSYNoService", "Hosted Discovery error: Unable to find service", ""},
      {"socket failure", [&] { return hosted::HostedDiscoveryException(refused); }, "Network",
       "Hosted Discovery error: Network failure: Connection refused", ""},
      {"HTTP 503", [] { return hosted::HostedDiscoveryException(http::HttpError(503)); },
       "HTTPServiceUnavailable", "Hosted Discovery error: HTTP Service Unavailable", ""},
      {"HTTP 429",
       [] { return HostedException(HostedException::Rendezvous, http::HttpError(429)); },
       "HTTPTooManyRequests", "Hosted Rendezvous error: HTTP Too Many Requests", ""},
      {"HTTP -1", [] { return HostedException(HostedException::Rendezvous, http::HttpError(-1)); },
       "Network", "Hosted Rendezvous error: Network failure", ""},
      {"HTTP 502",
       [] { return HostedException(HostedException::Rendezvous, http::HttpError(502)); },
       "HTTPBadGateway", "Hosted Rendezvous error: HTTP Bad Gateway", ""},
      {"HTTP 418",
       [] { return HostedException(HostedException::Rendezvous, http::HttpError(418)); },
       "HTTPUnknownError", "Hosted Rendezvous error: HTTP Unknown Error", ""},
      {"HTTP with a text",
       [] { return HostedException(HostedException::Rendezvous, http::HttpError(404), "gone"); },
       "HTTPNotFound", "Hosted Rendezvous error: gone", ""},
      {"proxy failure", [&] { return HostedException(HostedException::DataRelay, proxy); },
       "Network", nullptr, "AuthenticationFailed"},
      {"broker 204", [] { return hosted::HostedConnectionBrokerException(http::HttpError(204)); },
       "CBNoOffer", "Hosted Connection-Broker error: Principal rendezvoused with no matching offer",
       ""},
      {"broker 409", [] { return hosted::HostedConnectionBrokerException(http::HttpError(409)); },
       "CBPrincipalHasLeft", "Hosted Connection-Broker error: The target principal has left", ""},
      {"broker 500", [] { return hosted::HostedConnectionBrokerException(http::HttpError(500)); },
       "HTTPInternalServerError", "Hosted Connection-Broker error: HTTP Internal Server Error", ""},
      {"discovery 204", [] { return hosted::HostedDiscoveryException(http::HttpError(204)); },
       "DSYNoService", "Hosted Discovery error: Unable to find service", ""},
      {"rendezvous 409", [] { return hosted::HostedRendezvousException(http::HttpError(409)); },
       "RDVDuplicatePrincipal",
       "Hosted Rendezvous error: Stopped listening due to another listener using the same "
       "principal",
       ""},
      {"rendezvous code", [] { return hosted::HostedRendezvousException("RDVInvalidPrincipal"); },
       "RDVInvalidPrincipal",
       "Hosted Rendezvous error: Connection attempt from an unexpected principal", ""},
      {"peer-to-peer code", [] { return hosted::HostedIoException("P2PNoConnectivity"); },
       "P2PNoConnectivity", "Hosted Peer-to-Peer error: Connectivity could not be established", ""},
      {"connector code", [] { return hosted::HostedIoConnectorException("CBNoRelayOffer"); },
       "CBNoRelayOffer",
       "Hosted Connection-Broker error: Principal rendezvoused with no data-relay offer", ""},
      {"TURN code", [] { return hosted::HostedTurnException("TRNAllocationFailed"); },
       "TRNAllocationFailed", "Hosted Rendezvous error: Failed to perform TURN allocation", ""},
      {"bootstrap code", [] { return hosted::HostedBootstrapException("BTPBootstrapLimit"); },
       "BTPBootstrapLimit", "Hosted Bootstrap error: Gave up after too many attempts", ""},
      {"bootstrap other text",
       [] {
         return hosted::HostedBootstrapException("BTPNoBootstrap",
                                                 "Invalid Bootstrap config for product");
       },
       "BTPNoBootstrap", "Hosted Bootstrap error: Invalid Bootstrap config for product", ""},
      {"presence from a cause", [] { return hosted::PresencesException(http::HttpError(403)); },
       "HTTPForbidden", "Hosted Connection-Broker error: HTTP Forbidden", ""},
      {"audit code",
       [] { return hosted::HostedAuditException(HostedException::Rendezvous, "Audit"); },
       "RDVAudit", "Hosted Rendezvous error: The event could not be stored", ""},
      {"audit 503",
       [] {
         return hosted::HostedAuditException(HostedException::ConnectionBroker,
                                             http::HttpError(503));
       },
       "CBAuditUnavailable", "Hosted Connection-Broker error: The audit service refused the event",
       ""},
      {"audit 409",
       [] {
         return hosted::HostedAuditException(HostedException::Rendezvous, http::HttpError(409));
       },
       "RDVAuditPayloadSize", "Hosted Rendezvous error: The audit event payload is too large", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostedException e = c.make();
    EXPECT_STREQ(e.getErrorCode(), c.code);
    if (c.message) EXPECT_STREQ(e.msg(), c.message);
    EXPECT_STREQ(e.getProxyCode(), c.proxyCode);
    EXPECT_STREQ(e.type(), "Hosted");
  }
  HostedException p(HostedException::DataRelay, proxy);
  EXPECT_EQ(std::string(p.msg()).rfind("Hosted Data-Relay error: Network failure: ", 0), 0u)
      << p.msg();
  EXPECT_STRNE(HostedException(HostedException::Discovery, longCode.c_str()).getErrorCode(),
               longCode.c_str());
}

TEST(HostedException, CopiesWithAKind) {
  const io::ProxyError proxy(io::ProxyError::ConnectDenied, "p");
  HostedException none(HostedException::NoError, proxy);
  ASSERT_STREQ(none.getProxyCode(), "ConnectDenied");
  HostedException copy(HostedException::Discovery, none);
  EXPECT_EQ(copy.getKind(), HostedException::Discovery);
  EXPECT_STREQ(copy.getErrorCode(), "GeneralError");
  EXPECT_STREQ(copy.getProxyCode(), "");
  EXPECT_STREQ(copy.msg(), "Hosted Discovery error");

  HostedException kept(HostedException::Bootstrap,
                       HostedException(HostedException::DataRelay, proxy));
  EXPECT_EQ(kept.getKind(), HostedException::DataRelay);
  EXPECT_STREQ(kept.getProxyCode(), "ConnectDenied");

  // Caught as the base, thrown by value, copied whole.
  try {
    throw hosted::HostedDiscoveryException("DSYNoService");
  } catch (const HostedException& e) {
    HostedException stored = e;
    EXPECT_STREQ(stored.getErrorCode(), "DSYNoService");
  }
  EXPECT_STREQ(HostedException::builtInText("JSON"), "Invalid JSON");
  EXPECT_EQ(HostedException::builtInText("DSYNoService"), nullptr);
}

}  // namespace
