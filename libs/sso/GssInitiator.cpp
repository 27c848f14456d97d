/*
 * Runs the client side of a Kerberos exchange through a GSS library that each initiator loads for
 * itself. start() imports the target name and makes the first step() with no input; later step()
 * calls feed in the peer's token and go on with the same context_. The library allocates the
 * context, the name and the output token, so they are released through api_ before that member is
 * destroyed.
 */
#include "sso/GssInitiator.h"

#include <cstring>

#include "plat/LogSrc.h"

namespace sso {

namespace {

plat::LogSrc vlog("GssInitiator");

constexpr char kPackage[] = "Kerberos";

}  // namespace

GssInitiator::GssInitiator() = default;

GssInitiator::~GssInitiator() {
  gss::OM_uint32 minor = 0;
  if (context_) api_.delete_sec_context(&minor, &context_, nullptr);
  if (target_) api_.release_name(&minor, &target_);
  releaseOutput();
}

// Evaluated again on every step: 2 | 1 = 3 with delegation on, plain 2 with it off.
uint32_t GssInitiator::requestFlags() {
  return gss::C_MUTUAL_FLAG | (delegateCredentialsParam().value() ? gss::C_DELEG_FLAG : 0);
}

void GssInitiator::releaseOutput() {
  if (!output_.value) return;
  gss::OM_uint32 minor = 0;
  api_.release_buffer(&minor, &output_);
  output_ = {0, nullptr};
}

void GssInitiator::start(const char* principal, plat::MBuf& out) {
  gss::OM_uint32 minor = 0;
  if (target_) api_.release_name(&minor, &target_);
  target_ = nullptr;
  // A null principal becomes a zero-length name, not a null buffer pointer.
  gss::buffer_desc name{principal ? std::strlen(principal) : 0,
                        const_cast<char*>(principal ? principal : "")};
  const gss::OM_uint32 major = api_.import_name(&minor, &name, nullptr, &target_);
  checkGssStatus(api_, "import_name", major, minor);
  step(0, nullptr, out);
}

void GssInitiator::step(int32_t length, const uint8_t* token, plat::MBuf& out) {
  // The call below overwrites output_, so the previous token would leak if it were not released
  // first.
  releaseOutput();
  gss::buffer_desc input{length > 0 ? static_cast<size_t>(length) : 0,
                         length > 0 ? const_cast<uint8_t*>(token) : nullptr};
  gss::OM_uint32 minor = 0;
  const gss::OM_uint32 major = api_.init_sec_context(
      &minor, nullptr, &context_, target_, &gss::kKrb5Mechanism, requestFlags(), gss::C_INDEFINITE,
      nullptr, &input, &actualMech_, &output_, &flags_, &time_);
  // An error throws here, before out is assigned; output_ then stays held until the next step or
  // the destructor.
  checkGssStatus(api_, "init_sec_context", major, minor);
  if (major == gss::S_COMPLETE)
    vlog.debug("Completed Kerberos exchange, flags = %s", gssFlagNames(flags_).get());
  out.assign(static_cast<int32_t>(output_.length), static_cast<const uint8_t*>(output_.value));
}

GssInitiatorFactory& GssInitiatorFactory::instance() {
  static GssInitiatorFactory factory;
  return factory;
}

std::vector<plat::String> GssInitiatorFactory::packages() {
  std::vector<plat::String> names;
  names.emplace_back(kPackage);
  return names;
}

std::unique_ptr<Initiator> GssInitiatorFactory::create(const char* package) {
  // The comparison is case-sensitive, so "kerberos" is refused; null is refused too and shown as
  // "".
  if (!package || std::strcmp(package, kPackage) != 0)
    throw plat::ExceptionFmt("Unknown package \"%s\"", package ? package : "");
  return std::make_unique<GssInitiator>();
}

}  // namespace sso
