// A complete listing of 5,000 server records, every one changed in the
// cloud (a new tag and name), merged by the synchronisation manager into the
// record files, against a plain loop writing the same 5,000 files' bytes
// through plat::TransactedFile: the merge should cost little beyond the
// writes it must make.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "BenchRatio.h"
#include "hosted/Bed.h"
#include "hosted/HostedConfig.h"
#include "hosted/HostedHttp.h"
#include "hosted/Package.h"
#include "hosted/VendorConfig.h"
#include "hostedremoteaccess/CapsClient.h"
#include "hostedremoteaccess/CloudConfig.h"
#include "hostedremoteaccess/SyncMgr.h"
#include "os/PersistentStore.h"
#include "plat/Resources.h"
#include "plat/Timer.h"
#include "plat/TransactedFile.h"
#include "rdr/MemOutStream.h"
#include "vwr/ServerRec.h"
#include "vwr/ServerRecStore.h"

namespace {

using namespace hostedremoteaccess;

// Both benchmarks use this count, so the ratio compares the same number of files. record() keeps
// the index in two bytes of the identifier, so identifiers stay distinct only up to 65,536
// records.
constexpr int kRecords = 5000;

using Folder = BenchFolder;

// The manager reports to this callback while it merges; the empty bodies keep an observer's work
// out of the measured time.
struct Quiet : SyncMgrSrCallback {
  void serverRecAdded(const plat::Uuid&) override {}
  void serverRecChanged(const vwr::ServerRec&, const vwr::ServerRec&) override {}
  void serverRecSyncDone() override {}
};

// The identifier and Host depend on i alone, while FriendlyName and Sequence also carry the
// version. A later version is therefore a change to the same record and not a new one: record(258,
// 3) has 1 and 2 in its last two bytes, the name "Computer 258 v3" and the Sequence "3-258" in
// quotation marks.
vwr::SyncablePtr record(int i, int version) {
  vwr::SyncablePtr r(new vwr::ServerRec);
  r->uuid.bytes[0] = 0x5c;
  // In the standard UUID layout the high bits of byte 6 give the version, here 4, and those of
  // byte 8 the variant, so the identifiers are well formed.
  r->uuid.bytes[6] = 0x40;
  r->uuid.bytes[8] = 0x80;
  r->uuid.bytes[14] = static_cast<uint8_t>(i >> 8);
  r->uuid.bytes[15] = static_cast<uint8_t>(i);
  r->setField("Host", ("host-" + std::to_string(i) + ".example.com").c_str());
  r->setField("FriendlyName",
              ("Computer " + std::to_string(i) + " v" + std::to_string(version)).c_str());
  // The quotation marks are part of the stored value.
  r->setField("Sequence",
              ("\"" + std::to_string(version) + "-" + std::to_string(i) + "\"").c_str());
  return r;
}

// Makes new record objects on each call, so one listing shares no record with another.
std::vector<vwr::SyncablePtr> listing(int version) {
  std::vector<vwr::SyncablePtr> all;
  for (int i = 0; i < kRecords; i++) all.push_back(record(i, version));
  return all;
}

// The manager's cloud client, which the merge never uses. The built-in
// configuration trusts no certificate, which a configuration record needs:
// the bench's carries one of the tests' (public) anchors.
const char kAnchor[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDPTCCAiWgAwIBAgIULbzM1wOPhaBjzzp6npiH+kKmd8QwDQYJKoZIhvcNAQEL\n"
    "BQAwLTERMA8GA1UECgwIUXRtIFRlc3QxGDAWBgNVBAMMD1F0bSBGdXp6IEFuY2hv\n"
    "cjAgFw0yNjEyMTgwMzI4NDNaGA8yMTI2MTEyNDAzMjg0M1owLTERMA8GA1UECgwI\n"
    "UXRtIFRlc3QxGDAWBgNVBAMMD1F0bSBGdXp6IEFuY2hvcjCCASIwDQYJKoZIhvcN\n"
    "AQEBBQADggEPADCCAQoCggEBAKPFR4g7GPrbg4e5fOKlgmjPdQ4wCHPKdGHsca5s\n"
    "eJvCi0OXNwguyjJ0EmfoB+nXNiuIDPl0x36a2SzKOBo6oHyv2EWH1fxB7PPRodj9\n"
    "x8JSULbQPa/YfP5sEliwOChXLAwtGT25NaIlZ5+SR6t1GZ0VZco1qlHyDMqCIYpi\n"
    "xi12TfE37dARYTo+su8PYGau23JM9cj/ZGfH+ML0xcncP4MlmzGZy3aOftVJql/h\n"
    "rboq+RNHE5JqudwprGiDDP0tO+MWSbUbFRNhIF5c4SsRnBtuSR/ujORvFlxUHzdA\n"
    "WamOFSgGwAti5ZuyEMSJBsdXwdxt78kpliVUB3YcxC2dNJ0CAwEAAaNTMFEwHQYD\n"
    "VR0OBBYEFP6fvxkNMkgPkjPslTlyiDqkXq0TMB8GA1UdIwQYMBaAFP6fvxkNMkgP\n"
    "kjPslTlyiDqkXq0TMA8GA1UdEwEB/wQFMAMBAf8wDQYJKoZIhvcNAQELBQADggEB\n"
    "ADZEgerAoNRJdKPOdggKtLCrsfcDrCQEeOIDwKUFESgdftQ4c2ONzpmOJJYzKi6x\n"
    "MRB1/0PRRdP9TYGHZcAdDt7nWT5srWwEHW4aW9m1ze9KBwshORJlwtrfzJIt5QYJ\n"
    "RHawchqwuF9ugEQbDk740ek21G5yYly8qXR9dp8lQ2HJoBTNOHa47RF8Wn32+o9M\n"
    "fimlrs2gWlA4e+POoIjjzNDPnr/yWegoB5rTV1BzhlLeK9tC+ehnBCfjZ+TvKmNR\n"
    "YRyvr+uVldYO/SWA5GJpkXnsB5KFkTTPKiuEdCK1WncyIW8rUK0X47ytExNKw+lc\n"
    "r7ZQFatT7VUv6eJE6q91wTU=\n"
    "-----END CERTIFICATE-----\n";

// Members are destroyed in reverse order, so caps goes before the http object it was built from.
// Keep the declaration order.
struct Cloud {
  plat::SharedPtr<hosted::HostedConfig> config;
  std::unique_ptr<hosted::HostedHttp> http;
  std::unique_ptr<CapsClient> caps;
  // Assembles a package in memory from two sections: a certificate list made here and the
  // bootstrap section copied unchanged from the built-in package.
  explicit Cloud(os::PersistentStore* store) {
    plat::Resources::Entry builtIn = plat::Resources::get(kCloudConfigName);
    hosted::PackageReader reader(hosted::PackageReader::Bytes{}, builtIn.data, builtIn.size);
    hosted::BedPtr entry(new hosted::BedMap);
    // The certificates section is a map whose "certificates" entry is a sequence of maps, one per
    // certificate.
    entry->asMap().setString("tolmar/PEM-certificate", kAnchor);
    hosted::BedPtr list(new hosted::BedSeq);
    list->asSeq().append(entry);
    hosted::BedMap certs;
    certs.set("certificates", list);
    const std::vector<uint8_t> certBytes = hosted::bedEncode(certs);
    hosted::PackageWriter writer;
    writer.addSection(hosted::VendorConfig::kCertificatesSection, certBytes.data(),
                      certBytes.size());
    writer.addSection(hosted::VendorConfig::kBootstrapSection,
                      reader.getSection(hosted::VendorConfig::kBootstrapSection));
    rdr::MemOutStream package;
    writer.write(package);
    config.reset(
        new hosted::HostedConfig(package.data(), static_cast<size_t>(package.length()), store));
    http = std::make_unique<hosted::HostedHttp>(config, nullptr);
    caps = std::make_unique<CapsClient>(config, *http);
  }
};

void BM_SyncListingApplied(benchmark::State& state) {
  // Declared first and so destroyed last, after the stores and the manager below. Its timers run
  // only when the loop calls processTimers().
  plat::TimerManager timers(true);
  Folder dir("synclisting-bench");
  const std::string records = dir.path + "/ViewerStore";
  vwr::ServerRecStoreFile files(records.c_str(), "tolmar");
  os::PersistentStoreFile cache(dir.path.c_str());
  Cloud cloud(&cache);
  Quiet quiet;
  // Version 0 of each record is on disk before the manager is built, so the timed listings, which
  // start at version 1, change existing files.
  for (const vwr::SyncablePtr& r : listing(0)) files.save(static_cast<const vwr::ServerRec&>(*r));
  // The manager is given pointers to the callback and both stores, so it is declared after them
  // and destroyed before them.
  SyncMgrSr mgr(*cloud.caps, nullptr, &quiet, &files, &cache);
  int version = 0;
  for (auto _ : state) {
    // Building 5,000 records is left out of the time. The version rises on every turn; a repeated
    // one would leave the merge nothing to change.
    state.PauseTiming();
    const std::vector<vwr::SyncablePtr> changed = listing(++version);
    state.ResumeTiming();
    // Hands the listing straight to the manager through its callback interface, so no request to
    // the cloud is timed.
    static_cast<SyncOpsCallback&>(mgr).listed(changed, "\"book\"", nullptr);
    // The queue's cache is saved at the end of the loop's turn.
    timers.processTimers();
  }
  // Every version lists the same identifiers, so the count must still be kRecords; any other count
  // reports an error in place of a time.
  if (mgr.entries().size() != kRecords) state.SkipWithError("the listing was not merged");
}
// Wall-clock time counts the waits for the disk, which processor time would miss. It also adds
// "/real_time" to the benchmark's name, which the ratio below relies on.
BENCHMARK(BM_SyncListingApplied)->Unit(benchmark::kMillisecond)->UseRealTime();

// The records are encoded before the loop, so only the file writes are timed. The paths repeat on
// each turn, so after the first turn the files already exist, as they do for the merge.
void BM_PlainRecordWrites(benchmark::State& state) {
  Folder dir("synclisting-bench");
  std::vector<std::string> paths, bytes;
  for (const vwr::SyncablePtr& r : listing(1)) {
    rdr::MemOutStream out;
    r->write(out);
    bytes.emplace_back(reinterpret_cast<const char*>(out.data()), out.length());
    paths.push_back(dir.path + "/" + r->uuid.toString(true).c_str() + ".tolmar");
  }
  for (auto _ : state) {
    for (int i = 0; i < kRecords; i++) {
      plat::TransactedFile f(paths[i].c_str(), plat::FilePtr::kPrivate);
      std::fwrite(bytes[i].data(), 1, bytes[i].size(), f.get());
      f.commit();
    }
  }
}
BENCHMARK(BM_PlainRecordWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

QTM_BENCH_RATIO("BM_SyncListingApplied/real_time", "BM_PlainRecordWrites/real_time");

}  // namespace
