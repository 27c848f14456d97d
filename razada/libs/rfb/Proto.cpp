/*
 * Decodes the shared messages from in_ and passes each result to conn_. Extension messages and
 * clipboard text may take several calls: false means the message is unfinished, and members hold
 * the progress for the next call.
 */
#include "rfb/Proto.h"

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "rfb/Connection.h"

namespace rfb {

namespace {

plat::LogSrc vlog("Proto");

plat::IntParameter gMaxCutText("MaxCutText", "Maximum length of incoming clipboard text", 262144,
                               false, nullptr, 0, 2147483647);

}  // namespace

plat::IntParameter& Proto::maxCutTextParam() { return gMaxCutText; }

// The limit is copied here, so a later change of the parameter does not affect this object.
Proto::Proto(Connection* conn) : conn_(conn), maxCutText_(gMaxCutText) {}

Proto::~Proto() = default;

bool Proto::readExtensionEnable() {
  plat::String name = conn_->readString(*in_);
  bool on = in_->readU8() != 0;
  conn_->peerExtensionEnabled(name.c_str(), on);
  return true;
}

bool Proto::readExtensionMsg() {
  if (!extNameRead_) {
    extName_ = conn_->readString(*in_);
    extNameRead_ = true;
    // A block in the extension's data must not read the name again.
    in_->setCheckpoint();
  }
  // On false extNameRead_ stays set, so the next call resumes with the stored name.
  if (!conn_->dispatchExtensionMsg(extName_.c_str(), *in_)) return false;
  extNameRead_ = false;
  return true;
}

bool Proto::readCloseReason(bool (*moreData)(rdr::InStream& in)) {
  plat::String text = conn_->readString(*in_);
  bool flag0 = in_->readU8() != 0;
  // A message that ends after the first flag uses it for both: 1 gives kPeer + 3, 0 gives kPeer.
  bool flag1 = flag0;
  plat::String type;
  if (moreData(*in_)) {
    flag1 = in_->readU8() != 0;
    if (moreData(*in_)) type = conn_->readString(*in_);
  }
  ConnClose reason(text.c_str(), type.c_str(), ConnClose::kPeer + (flag0 ? 1 : 0) + (flag1 ? 2 : 0));
  conn_->peerClosed(reason);
  return true;
}

bool Proto::readSync() {
  uint32_t id = in_->readU32();
  bool isReply = in_->readU8() != 0;
  conn_->syncReceived(id, isReply);
  return true;
}

bool Proto::readServerCutText() {
  // Here -1 means no header read yet, as 0 is a valid length. It is replaced only after the length
  // has been read, so a header cut short is read again.
  if (cutTextLength_ < 0) {
    in_->skip(3);
    int32_t length = in_->readS32();
    if (length < 0) throw PLAT_PROTOCOL_ERROR("CutText too long");
    if (length > maxCutText_) vlog.info("Clipboard text exceeds MaxCutText parameter");
    cutTextLength_ = length;
    cutTextReader_.reset();
    cutTextReader_.init(in_, length);
  }
  // A text of exactly maxCutText_ bytes is still delivered; one byte more is skipped and reported
  // as empty.
  if (cutTextLength_ > maxCutText_) {
    // The bytes are passed over, not collected: the length came from the peer.
    if (!cutTextReader_.skip(true)) return false;
    cutTextReader_.reset();
    cutTextLength_ = -1;
    conn_->serverCutText(0, "");
    return true;
  }
  int32_t outLength = 0;
  plat::String text;
  if (cutTextLength_ > 0) {
    rdr::ByteReader::Data data = cutTextReader_.getData(true);
    if (!data.ptr) return false;
    text = conn_->fromWireCutText(data.length, reinterpret_cast<const char*>(data.ptr), &outLength);
  }
  cutTextReader_.reset();
  // Cleared before the callback, so the next message starts with its own header even if the
  // callback throws.
  cutTextLength_ = -1;
  conn_->serverCutText(outLength, text.c_str());
  return true;
}

}  // namespace rfb
