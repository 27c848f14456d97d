#include "WireBytes.h"

namespace fopstest {

int64_t ticksFromUnix(int64_t seconds) { return (seconds + INT64_C(11644473600)) * 10000000; }

WireWriter& WireWriter::u8(uint8_t v) {
  bytes_.push_back(static_cast<char>(v));
  return *this;
}

namespace {
// Appends the low n bytes of v, most significant first, in one run.
void appendBigEndian(std::string& out, uint64_t v, int n) {
  char b[8];
  for (int i = n - 1; i >= 0; i--, v >>= 8) b[i] = static_cast<char>(v & 0xff);
  out.append(b, static_cast<size_t>(n));
}
}  // namespace

WireWriter& WireWriter::u16(uint16_t v) {
  appendBigEndian(bytes_, v, 2);
  return *this;
}

WireWriter& WireWriter::u32(uint32_t v) {
  appendBigEndian(bytes_, v, 4);
  return *this;
}

WireWriter& WireWriter::u64(uint64_t v) {
  appendBigEndian(bytes_, v, 8);
  return *this;
}

WireWriter& WireWriter::raw(std::string_view bytes) {
  bytes_.append(bytes);
  return *this;
}

WireWriter& WireWriter::shortStr(std::string_view text) {
  if (text.size() > 255) text = text.substr(0, 255);
  return u8(static_cast<uint8_t>(text.size())).raw(text);
}

WireWriter& WireWriter::longStr(std::string_view text) {
  return u32(static_cast<uint32_t>(text.size())).raw(text);
}

WireWriter& WireWriter::id(uint64_t v) {
  return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
}

WireWriter& WireWriter::error(std::string_view message, std::string_view type) {
  return shortStr(message).shortStr(type);
}

WireWriter& WireWriter::entry(const WireEntry& e) {
  longStr(e.name ? *e.name : std::string());
  u64(e.size).u64(static_cast<uint64_t>(e.created)).u64(static_cast<uint64_t>(e.accessed));
  u64(static_cast<uint64_t>(e.modified)).u32(e.flags).u8(static_cast<uint8_t>(e.attrs.size()));
  for (const auto& [name, data] : e.attrs)
    shortStr(name).u16(static_cast<uint16_t>(data.size())).raw(data);
  return *this;
}

WireWriter& WireWriter::list(const std::vector<WireEntry>& entries) {
  u32(static_cast<uint32_t>(entries.size()));
  for (const WireEntry& e : entries) entry(e);
  return *this;
}

std::string message(std::string_view name, const WireWriter& body) {
  WireWriter w;
  w.shortStr(name).raw(body.bytes());
  return w.bytes();
}

uint8_t WireReader::u8() {
  if (pos_ >= bytes_.size()) throw ShortMessage();
  return static_cast<uint8_t>(bytes_[pos_++]);
}

uint16_t WireReader::u16() {
  uint16_t hi = u8();
  return static_cast<uint16_t>((hi << 8) | u8());
}

uint32_t WireReader::u32() {
  uint32_t hi = u16();
  return (hi << 16) | u16();
}

uint64_t WireReader::u64() {
  uint64_t hi = u32();
  return (hi << 32) | u32();
}

std::string WireReader::raw(size_t n) {
  if (n > left()) throw ShortMessage();
  std::string s(bytes_.substr(pos_, n));
  pos_ += n;
  return s;
}

std::string WireReader::shortStr() { return raw(u8()); }

std::string WireReader::longStr() { return raw(u32()); }

uint64_t WireReader::id() {
  uint64_t low = u32();
  return low | (uint64_t(u32()) << 32);
}

std::pair<std::string, std::string> WireReader::error() {
  std::string message = shortStr();
  return {message, shortStr()};
}

WireEntry WireReader::entry() {
  WireEntry e;
  e.name = longStr();
  e.size = u64();
  e.created = static_cast<int64_t>(u64());
  e.accessed = static_cast<int64_t>(u64());
  e.modified = static_cast<int64_t>(u64());
  e.flags = u32();
  for (int n = u8(); n > 0; n--) {
    std::string name = shortStr();
    e.attrs.emplace_back(name, raw(u16()));
  }
  return e;
}

std::vector<WireEntry> WireReader::list() {
  std::vector<WireEntry> entries;
  for (uint32_t n = u32(); n > 0; n--) entries.push_back(entry());
  return entries;
}

namespace {

std::string modeBytes(uint16_t mode) {
  return std::string{static_cast<char>(mode >> 8), static_cast<char>(mode & 0xff)};
}

}  // namespace

WireEntry fileEntry(std::string name, uint64_t size, uint16_t mode) {
  WireEntry e;
  e.name = std::move(name);
  e.size = size;
  e.created = ticksFromUnix(1700000000);
  e.accessed = ticksFromUnix(1700000100);
  e.modified = ticksFromUnix(1700000200);
  e.attrs.emplace_back("UNIX", modeBytes(mode));
  return e;
}

WireEntry folderEntry(std::string name, uint16_t mode) {
  WireEntry e = fileEntry(std::move(name), 4096, mode);
  e.flags = 1;
  return e;
}

}  // namespace fopstest
