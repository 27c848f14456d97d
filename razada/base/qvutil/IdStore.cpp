#include "qvutil/IdStore.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "plat/BinToHex.h"
#include "plat/Exception.h"
#include "plat/FilePtr.h"
#include "plat/HexToBin.h"
#include "plat/StrUtil.h"
#include "rdr/FileOutStream.h"

namespace qvutil {

namespace {

// The file's lines without their line feeds; false when it is missing.
// Other failures throw.
bool readLines(const char* path, std::vector<plat::String>& lines) {
  plat::FilePtr file(path, plat::FilePtr::kRead, plat::FilePtr::kNoThrow);
  if (!file.isOpen()) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw plat::SystemExceptionFmt("Error opening \"%s\"", errno, path);
  }
  plat::MBuf bytes;
  file.readAll(bytes, FileIdStore::kMaxFileSize);
  const char* p = reinterpret_cast<const char*>(bytes.data());
  const char* end = p + bytes.size();
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* lineEnd = nl ? nl : end;
    lines.emplace_back(p, static_cast<int>(lineEnd - p));
    p = nl ? nl + 1 : end;
  }
  return true;
}

// The value of an entry line for the identifier, or null.
const char* entryValue(const plat::String& line, const char* id) {
  const char* text = line.c_str();
  if (text[0] == ';') return nullptr;
  const char* eq = std::strchr(text, '=');
  if (!eq) return nullptr;
  if (id && plat::strCompareNoCase(plat::String(text, static_cast<int>(eq - text)).get(), id) != 0)
    return nullptr;
  return eq + 1;
}

bool readLinesQuietly(const char* path, std::vector<plat::String>& lines) {
  try {
    return readLines(path, lines);
  } catch (plat::Exception&) {
    return false;
  }
}

}  // namespace

IdStore::~IdStore() = default;

FileIdStore::FileIdStore(const char* path) : path_(path) {}

FileIdStore::~FileIdStore() = default;

bool FileIdStore::lookup(const char* id, plat::MBuf& data) {
  std::vector<plat::String> lines;
  if (!id || !readLinesQuietly(path_.get(), lines)) return false;
  for (const plat::String& line : lines)
    if (const char* value = entryValue(line, id)) return plat::hexToBin(value, data);
  return false;
}

plat::String FileIdStore::findId(const plat::MBuf& data) {
  std::vector<plat::String> lines;
  if (!readLinesQuietly(path_.get(), lines)) return plat::String();
  for (const plat::String& line : lines) {
    const char* value = entryValue(line, nullptr);
    if (!value) continue;
    plat::MBuf bytes;
    if (plat::hexToBin(value, bytes) && bytes == data)
      return plat::String(line.get(), static_cast<int>(value - 1 - line.get()));
  }
  return plat::String();
}

void FileIdStore::store(const char* id, const plat::MBuf& data) {
  // Such an identifier would split its line or read back as another one.
  if (!id || !*id || std::strpbrk(id, "=\r\n"))
    throw plat::Exception("Invalid identifier for the identifier store");
  std::vector<plat::String> lines;
  readLines(path_.get(), lines);
  bool found = false;
  std::vector<plat::String> kept;
  for (plat::String& line : lines) {
    if (entryValue(line, id)) {
      found = true;
      continue;
    }
    kept.push_back(std::move(line));
  }
  if (!found && data.size() == 0) return;
  rdr::TransactedFileOutStream out(path_.get());
  for (const plat::String& line : kept) {
    out.writeBytes(line.c_str(), line.length());
    out.writeU8('\n');
  }
  if (data.size() != 0) {
    plat::String hex = plat::binToHex(data.size(), data.data());
    out.writeBytes(id, std::strlen(id));
    out.writeU8('=');
    out.writeBytes(hex.get(), hex.length());
    out.writeU8('\n');
  }
  out.commit();
}

}  // namespace qvutil
