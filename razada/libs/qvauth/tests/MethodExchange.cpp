#include "MethodExchange.h"

#include "plat/Exception.h"
#include "rdr/Exceptions.h"

namespace qvauthtest {

rdr::TrickleOptions heldBack() {
  rdr::TrickleOptions o;
  o.chunk = 1 << 20;
  o.throwBlock = true;
  o.blockAtEnd = true;
  return o;
}

rdr::TrickleOptions byteAtATime() {
  rdr::TrickleOptions o;
  o.chunk = 1;
  o.blockBeforeRefill = true;
  o.throwBlock = true;
  return o;
}

MethodExchange::MethodExchange(const std::vector<uint8_t>& bytes, size_t available,
                               const rdr::TrickleOptions& o, const qvutil::SecNums& methods)
    : in_(bytes.data(), available, o), impl_(*this, &mgr_) {
  impl_.setAuthMethods(methods);
}

MethodExchange::~MethodExchange() = default;

void MethodExchange::feed(const std::vector<uint8_t>& bytes, size_t from) {
  in_.feed(bytes.data() + from, bytes.size() - from);
  in_.close();
}

bool MethodExchange::run() {
  for (;;) {
    try {
      if (type_ < 0) {
        if (in_.atEnd()) return true;
        type_ = in_.readU16();
        in_.setCheckpoint();
      }
      if (!impl_.processMsg(type_)) return false;
      in_.setCheckpoint();
      type_ = -1;
    } catch (const rdr::BlockException&) {
      return false;
    }
  }
}

rdr::OutStream& MethodExchange::startMsg(int type) {
  out_ = std::make_unique<rdr::MemOutStream>();
  sentType_ = type;
  return *out_;
}

void MethodExchange::endMsg(bool) {
  sent.push_back({sentType_, std::vector<uint8_t>(out_->data(), out_->data() + out_->length())});
}

void MethodExchange::fail(const plat::Exception& e) { failures.push_back(e.msg()); }

}  // namespace qvauthtest
