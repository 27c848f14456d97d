/*
 * Turns a configuration package into trust anchors, a bootstrap configuration and a checksum, or
 * throws. The three constructors differ in where the package comes from and in how they report
 * failures, and all of them do their work through load(). That reads the certificates first, then
 * the bootstrap section, and sets the members last. On the way it also writes the website and
 * portal addresses to process-wide parameters.
 */
#include "hosted/VendorConfig.h"

#include <cstring>

#include "hosted/Bed.h"
#include "hosted/HostedException.h"
#include "hosted/Package.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/LogSrc.h"
#include "qvutil/TestFeatures.h"
#include "ssl/MbedTlsCertificate.h"
#include "ssl/MbedTlsTrustManager.h"
#include "ssl/SslCertLookup.h"

namespace hosted {

namespace {

plat::LogSrc vlog("VendorConfig");

plat::StringParameter portalUri("_PortalUri", "", "");

// Logs and returns the exception rather than throwing it, so that callers write "throw
// configError(e)" and the control flow stays visible there.
HostedException configError(const plat::Exception& e) {
  vlog.error("Unable to read VendorConfig: %s", e.msg());
  return HostedException(HostedException::Configuration, "ConfigPkg", e.msg());
}

}  // namespace

VendorConfig::VendorConfig(const char* path) {
  vlog.debug("Reading VendorConfig from %s", path);
  try {
    load(PackageReader(path));
  } catch (const HostedException&) {
    // This handler must stand before the plat::Exception one: a HostedException is a
    // plat::Exception too and would otherwise lose its own kind and code.
    throw;
  } catch (const plat::Exception& e) {
    throw configError(e);
  }
}

VendorConfig::VendorConfig(const void* data, size_t length) {
  vlog.debug("Reading VendorConfig from configData");
  try {
    // A package may carry a private key too.
    load(PackageReader(PackageReader::Bytes{}, data, length, true));
  } catch (const HostedException&) {
    throw;
  } catch (const plat::Exception& e) {
    throw configError(e);
  }
}

VendorConfig::VendorConfig(const PackageReader& reader) {
  try {
    load(reader);
  } catch (const HostedException& e) {
    // The package's own failure stays as it is; the bootstrap document's
    // becomes one.
    if (e.getKind() == HostedException::Configuration &&
        !std::strcmp(e.getErrorCode(), "ConfigPkg"))
      throw;
    throw configError(e);
  } catch (const plat::Exception& e) {
    throw configError(e);
  }
}

// Defined here because the header only declares MbedTlsTrustManager, and unique_ptr needs the
// complete type to delete it.
VendorConfig::~VendorConfig() = default;

void VendorConfig::load(const PackageReader& reader) {
  auto lookup = std::make_unique<ssl::SslCertLookupCustom>();
  const plat::MBuf& certSection = reader.getSection(kCertificatesSection);
  BedReader bed(certSection.data(), static_cast<size_t>(certSection.size()));
  BedPtr certDoc = bedDecode(bed, nullptr, true);
  const BedSeq& certs = certDoc->asMap().get("certificates").asSeq();
  for (size_t i = 0; i < certs.size(); i++) {
    try {
      const BedString& pem = certs.at(i)->asMap().get("tolmar/PEM-certificate").asString();
      lookup->add(ssl::MbedTlsCertificate::fromPem(pem.c_str()));
    } catch (const plat::Exception& e) {
      // A bad entry is logged and skipped: with three certificates of which the second is
      // unreadable, the other two still become anchors.
      vlog.error("Error in Certificate \"%d\": %s", static_cast<int>(i), e.msg());
    }
  }
  if (lookup->size() == 0) {
    // What a build without the cloud's configuration carries: the programs
    // say so where they need the cloud, so it is no error to log here.
    const char* text = "Could not load any certificates from VendorConfig";
    vlog.debug("%s", text);
    throw HostedException(HostedException::Configuration, "ConfigPkg", text);
  }

  const plat::MBuf& bootSection = reader.getSection(kBootstrapSection);
  // The last argument asks for no signature: the document is taken as part of the package.
  auto bootstrap = std::make_unique<BootstrapConfig>(
      bootSection.data(), static_cast<size_t>(bootSection.size()), nullptr, nullptr, false);

  if (const char* website = bootstrap->parameter("enterprise/website-uri")) {
    // Registered by product initialisation; a program without it has none to set.
    plat::ConfigParameter* p = plat::Configuration::global()->find("_ProductUri");
    // The cast gives null both for a missing parameter and for one of another type, so either case
    // is skipped.
    if (auto* product = dynamic_cast<plat::StringParameter*>(p))
      product->setParam(website, plat::kPriorityDefault);
  }
  if (const char* portal = bootstrap->parameter("enterprise/portal-uri"))
    portalUri.setParam(
        portal, qvutil::testFeaturesEnabled() ? plat::kPriorityDefault : plat::kPriorityPolicy);

  // Set only after both sections have been read. The lookup is handed over to the trust manager
  // and must not be used afterwards.
  checksum_ = reader.checksum();
  bootstrap_ = std::move(bootstrap);
  trust_ = ssl::MbedTlsTrustManager::create(std::move(lookup));
}

}  // namespace hosted
