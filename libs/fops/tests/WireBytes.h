#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// File-operations messages as plain bytes, written from the protocol's
// description without the fops classes, so that tests and the server double
// do not share a misreading with the code under test.
namespace fopstest {

// Time value of Unix seconds: 100 ns ticks since 1601.
int64_t ticksFromUnix(int64_t seconds);

// A directory entry as the wire carries it.
struct WireEntry {
  std::optional<std::string> name;  // absent: written as an empty string
  uint64_t size = 0;
  int64_t created = 0;
  int64_t accessed = 0;
  int64_t modified = 0;
  uint32_t flags = 0;
  std::vector<std::pair<std::string, std::string>> attrs;  // name, data

  bool operator==(const WireEntry&) const = default;
};

// Appends big-endian items.
class WireWriter {
 public:
  WireWriter& u8(uint8_t v);
  WireWriter& u16(uint16_t v);
  WireWriter& u32(uint32_t v);
  WireWriter& u64(uint64_t v);
  WireWriter& raw(std::string_view bytes);
  // u8 length (cut to 255), bytes.
  WireWriter& shortStr(std::string_view text);
  // u32 length, bytes.
  WireWriter& longStr(std::string_view text);
  // Low half, then high half.
  WireWriter& id(uint64_t id);
  WireWriter& error(std::string_view message = {}, std::string_view type = {});
  WireWriter& entry(const WireEntry& e);
  WireWriter& list(const std::vector<WireEntry>& entries);

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A whole message: the name as a short string, then the body.
std::string message(std::string_view name, const WireWriter& body = WireWriter());

// Thrown for a message that ends early.
struct ShortMessage : std::runtime_error {
  ShortMessage() : std::runtime_error("message ends early") {}
};

// Reads big-endian items; throws ShortMessage past the end.
class WireReader {
 public:
  explicit WireReader(std::string_view bytes) : bytes_(bytes) {}

  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  std::string raw(size_t n);
  std::string shortStr();
  std::string longStr();
  uint64_t id();
  std::pair<std::string, std::string> error();
  WireEntry entry();
  std::vector<WireEntry> list();

  bool atEnd() const { return pos_ == bytes_.size(); }
  size_t left() const { return bytes_.size() - pos_; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// A short entry for tests: a file of that size, or a folder with flags 1.
WireEntry fileEntry(std::string name, uint64_t size, uint16_t mode = 0100644);
WireEntry folderEntry(std::string name, uint16_t mode = 040755);

}  // namespace fopstest
