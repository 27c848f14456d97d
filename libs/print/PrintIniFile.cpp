#include "print/PrintIniFile.h"

#include <cctype>
#include <cstring>

#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/FileInStream.h"

namespace print {

namespace {

plat::LogSrc vlog("PrintIniFile");

// A decimal number as the C library reads one: leading spaces, a sign, then
// digits up to the first other character. `end` is where reading stopped,
// `inRange` whether the value fits 32 signed bits (else it is clamped).
struct Number {
  int32_t value = 0;
  bool digits = false;
  bool inRange = true;
  const char* end = nullptr;
};

Number readNumber(const char* text) {
  Number n;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  const int64_t limit = negative ? -int64_t{INT32_MIN} : INT32_MAX;
  while (*p >= '0' && *p <= '9') {
    n.digits = true;
    if (v <= limit) v = v * 10 + (*p - '0');
    p++;
  }
  if (v > limit) {
    n.inRange = false;
    v = limit;
  }
  n.value = static_cast<int32_t>(negative ? -v : v);
  n.end = p;
  return n;
}

// "File" and a number that ends the key.
bool isFileKey(const char* key) {
  if (std::strncmp(key, "File", 4) != 0) return false;
  Number n = readNumber(key + 4);
  return n.digits && n.inRange && *n.end == 0;
}

const std::vector<std::string>& noFiles() {
  static const std::vector<std::string> none;
  return none;
}

}  // namespace

PrintIniFile::PrintIniFile(const char* path) {
  vlog.debug("create object - filename= %s", path ? path : "");
  rdr::FileInStream in(path);
  IniParser::parse(in, *this);
}

PrintIniFile::PrintIniFile(rdr::InStream& in) { IniParser::parse(in, *this); }

PrintIniFile::~PrintIniFile() = default;

void PrintIniFile::newSection(const char* name) {
  vlog.verbose("ini section [%s]", name);
  section_ = name;
}

void PrintIniFile::parameter(const char* key, const char* value) {
  vlog.verbose("ini [%s] %s=%s", section_.c_str(), key, value);
  if (section_ == "Device") {
    if (std::strcmp(key, "DeviceName") == 0) deviceName_ = value;
    return;
  }
  if (section_ == "Document") {
    if (std::strcmp(key, "Name") == 0) {
      documentName_ = value;
      return;
    }
    static constexpr struct {
      const char* key;
      int32_t PrintIniFile::*field;
    } kNumbers[] = {
        {"HorizontalResolution", &PrintIniFile::horizontalResolution_},
        {"VerticalResolution", &PrintIniFile::verticalResolution_},
        {"PaperWidth", &PrintIniFile::paperWidth_},
        {"PaperLength", &PrintIniFile::paperLength_},
        {"PaperSize", &PrintIniFile::paperSize_},
        {"Orientation", &PrintIniFile::orientation_},
        {"Copies", &PrintIniFile::copies_},
        {"Collate", &PrintIniFile::collate_},
    };
    for (const auto& n : kNumbers) {
      if (std::strcmp(key, n.key) != 0) continue;
      this->*n.field = readNumber(value).value;
      if (n.field == &PrintIniFile::copies_) vlog.debug("ini document copies number (%d)", copies_);
      if (n.field == &PrintIniFile::collate_) {
        collateGiven_ = true;
        vlog.debug("ini document collate (%d)", collate_);
      }
      return;
    }
    return;
  }
  if (section_ == "TolmarPrinterInfo") {
    if (std::strcmp(key, "RealPrinterName") == 0) realPrinterName_ = value;
    return;
  }
  if (!isFileKey(key)) return;
  if (++fileCount_ > kMaxFiles) throw plat::Exception("too many files");
  files_[section_].emplace_back(value);
}

const char* PrintIniFile::format() const {
  for (const char* f : {"ZRLE", "PDF", "PS"}) {
    auto it = files_.find(f);
    if (it != files_.end() && !it->second.empty()) return f;
  }
  return nullptr;
}

const std::vector<std::string>& PrintIniFile::files(const char* section) const {
  auto it = files_.find(section ? section : "");
  return it == files_.end() ? noFiles() : it->second;
}

}  // namespace print
