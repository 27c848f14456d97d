#include "BootstrapFixture.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "TestPki.h"
#include "hosted/Package.h"
#include "plat/Time.h"
#include "rdr/MemOutStream.h"

namespace hostedtest {

const char* const kBootstrapUri = "https://localhost/bootstrap/1.2/configuration/3";

BootstrapSpec::BootstrapSpec() : validFrom(plat::timeNow() - plat::kTicksPerDay) {}

namespace {

hosted::BedPtr str(const std::string& s) { return hosted::BedPtr(new hosted::BedString(s)); }
hosted::BedPtr num(int64_t v) { return hosted::BedPtr(new hosted::BedInt(v)); }

std::string encode(const hosted::BedValue& v) {
  std::vector<uint8_t> b = hosted::bedEncode(v);
  return std::string(b.begin(), b.end());
}

std::string document(const BootstrapSpec& spec, const std::string* signature) {
  hosted::BedMap top;
  top.set("any/signed-data", signedData(spec));
  if (signature)
    top.set("any/signed-data-signature",
            hosted::BedPtr(
                new hosted::BedOpaque(signature->data(), static_cast<int32_t>(signature->size()))));
  return encode(top);
}

std::string pssSign(const std::string& keyPem, const std::string& data, int saltLength) {
  BIO* bio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key) throw std::runtime_error("test key does not read");
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  std::string sig;
  size_t n = 0;
  bool ok = EVP_DigestSignInit(md, &pctx, EVP_sha256(), nullptr, key) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
            EVP_PKEY_CTX_set_rsa_pss_saltlen(
                pctx, saltLength < 0 ? RSA_PSS_SALTLEN_MAX : saltLength) == 1 &&
            EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) == 1 &&
            EVP_DigestSign(md, nullptr, &n, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size()) == 1;
  if (ok) {
    sig.resize(n);
    ok = EVP_DigestSign(md, reinterpret_cast<unsigned char*>(&sig[0]), &n,
                        reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    sig.resize(n);
  }
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(key);
  if (!ok) throw std::runtime_error("PSS signing failed");
  return sig;
}

}  // namespace

hosted::BedPtr signedData(const BootstrapSpec& spec) {
  hosted::BedPtr data(new hosted::BedMap);
  hosted::BedMap& m = data->asMap();
  if (!spec.parameters.empty()) {
    hosted::BedPtr list(new hosted::BedSeq);
    for (const auto& [name, value] : spec.parameters) {
      hosted::BedPtr entry(new hosted::BedMap);
      entry->asMap().setString("any/name", name);
      entry->asMap().setString("any/value", value);
      list->asSeq().append(entry);
    }
    m.set("any/parameters", list);
  }
  m.set("any/valid-from", hosted::BedPtr(new hosted::BedTime(spec.validFrom)));
  hosted::BedPtr uris(new hosted::BedSeq);
  for (const std::string& u : spec.bootstrapUris) uris->asSeq().append(str(u));
  m.set("btp/bootstrap-uris", uris);
  m.set("btp/config-count", num(spec.configCount));
  m.setString("btp/initial-discovery-uri", spec.discoveryUri);
  m.set("btp/max-age-secs", num(spec.maxAgeSecs));
  m.set("btp/max-backoff-secs", num(spec.maxBackoffSecs));
  return data;
}

std::string unsignedDocument(const BootstrapSpec& spec, bool emptySignature) {
  std::string none;
  return document(spec, emptySignature ? &none : nullptr);
}

std::string signedDocument(const BootstrapSpec& spec, const std::string& keyPem, int saltLength) {
  // The signature follows the signed data, so the data's bytes do not
  // depend on it.
  std::string doc = unsignedDocument(spec, false);
  std::pair<size_t, size_t> r =
      hosted::bedFindEncodedValue(doc.data(), doc.size(), "any/signed-data");
  std::string sig = pssSign(keyPem, doc.substr(r.first, r.second - r.first), saltLength);
  return document(spec, &sig);
}

BootstrapSpec withSigner(BootstrapSpec spec, const std::string& signer) {
  spec.parameters.insert(spec.parameters.begin(), {{"certificates", pkiText(signer + "-chain.pem")},
                                                   {"algorithm", "tolmar/rsapss-sha256"}});
  return spec;
}

std::string signedBy(const std::string& signer, BootstrapSpec spec) {
  return signedDocument(withSigner(std::move(spec), signer), pkiText(signer + ".key"), 32);
}

std::string vendorPackage(const std::vector<std::string>& certificatePems,
                          const std::string& bootstrapDocument,
                          const std::vector<std::pair<std::string, std::string>>& extra) {
  hosted::BedMap certs;
  hosted::BedPtr list(new hosted::BedSeq);
  for (const std::string& pem : certificatePems) {
    hosted::BedPtr entry(new hosted::BedMap);
    entry->asMap().setString("tolmar/PEM-certificate", pem);
    list->asSeq().append(entry);
  }
  certs.set("certificates", list);
  std::string certBytes = encode(certs);
  hosted::PackageWriter writer;
  writer.addSection("vendorCfg.Certificates", certBytes.data(), certBytes.size());
  writer.addSection("vendorCfg.BootstrapConfig", bootstrapDocument.data(),
                    bootstrapDocument.size());
  for (const auto& [name, bytes] : extra)
    writer.addSection(name.c_str(), bytes.data(), bytes.size());
  rdr::MemOutStream out;
  writer.write(out);
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.length()));
}

std::string testPackage(const std::vector<std::pair<std::string, std::string>>& extra) {
  return vendorPackage({pkiText("root.crt")}, unsignedDocument(BootstrapSpec()), extra);
}

std::string pkiText(const std::string& file) { return ssltest::readText(ssltest::pkiFile(file)); }

}  // namespace hostedtest
