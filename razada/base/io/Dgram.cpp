#include "io/Dgram.h"

#include <utility>

#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"

namespace io {

namespace {

plat::IntParameter gDgramBatchSize(
    "DgramBatchSize", "The maximum number of datagrams to process from one peer before yielding",
    20, true, nullptr, 1, 10000);

}  // namespace

plat::IntParameter& dgramBatchSizeParam() { return gDgramBatchSize; }

DgramHandler::~DgramHandler() = default;

Dgram::~Dgram() = default;

const char* Dgram::displayName() { return peerEndpoint(); }

const char* Dgram::resolvedPeerEndpoint() { return peerEndpoint(); }

const char* Dgram::peerAddress() { return peerEndpoint(); }

int32_t Dgram::safeDgramSize() { return 0; }

int32_t Dgram::maxDgramSize() { return 0; }

void Dgram::raiseMaxDgramSize(int32_t, int) { PLAT_ASSERTF(false, "unimplemented"); }

uint64_t Dgram::storedValue() { return 0; }

void Dgram::setStoredValue(uint64_t) { PLAT_ASSERTF(false, "unimplemented"); }

uint64_t Dgram::byteBudget() { return kNoBudgetLimit; }

int64_t Dgram::roundTripTime() { return 0; }

void Dgram::setRoundTripTime(int64_t) {}

void Dgram::beginBatch() {}

void Dgram::endBatch() {}

void Dgram::sendBytes(const void* data, uint32_t length) {
  DgramBuf buf{length, static_cast<const uint8_t*>(data)};
  send(1, &buf);
}

DgramBatch::~DgramBatch() {
  try {
    end();
  } catch (plat::Exception&) {
    // Nobody is left to tell; a later send meets a lasting failure again.
  }
}

void DgramBatch::end() {
  if (!dgram_) return;
  const plat::SharedPtr<Dgram> d = std::move(dgram_);
  d->endBatch();
}

uint64_t reduceByFraction(uint64_t budget, int32_t total, int32_t part) {
  if (budget == Dgram::kNoBudgetLimit || total <= 0 || part <= 0) return budget;
  if (part >= total) return 0;
  // 128-bit product: a large budget must not wrap.
  const unsigned __int128 share = static_cast<unsigned __int128>(budget) *
                                  static_cast<uint32_t>(part) / static_cast<uint32_t>(total);
  return budget - static_cast<uint64_t>(share);
}

}  // namespace io
