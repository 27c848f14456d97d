#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "print/IniParser.h"

namespace print {

// The description of a print job the server sends: its title, the printer it
// is meant for and the files of its pages, listed by the section named after
// their format.
class PrintIniFile : public IniParser::Callback {
 public:
  // More file entries than this end the read.
  static constexpr size_t kMaxFiles = 16384;

  // Reads the file; the stream's and the parser's errors pass on.
  explicit PrintIniFile(const char* path);
  explicit PrintIniFile(rdr::InStream& in);
  ~PrintIniFile() override;

  void newSection(const char* name) override;
  void parameter(const char* key, const char* value) override;

  // "ZRLE", "PDF" or "PS", the first of them whose section lists files; else null.
  const char* format() const;

  const std::string& realPrinterName() const { return realPrinterName_; }
  const std::string& documentName() const { return documentName_; }
  const std::string& deviceName() const { return deviceName_; }
  int32_t horizontalResolution() const { return horizontalResolution_; }
  int32_t verticalResolution() const { return verticalResolution_; }
  int32_t paperWidth() const { return paperWidth_; }
  int32_t paperLength() const { return paperLength_; }
  int32_t paperSize() const { return paperSize_; }
  int32_t orientation() const { return orientation_; }
  int32_t copies() const { return copies_; }
  int32_t collate() const { return collate_; }
  bool collateGiven() const { return collateGiven_; }
  // The files of a section in the order of their lines; empty when none.
  const std::vector<std::string>& files(const char* section) const;

 private:
  std::string section_;
  std::string deviceName_;
  std::string realPrinterName_;
  std::string documentName_;
  int32_t horizontalResolution_ = 0;
  int32_t verticalResolution_ = 0;
  int32_t paperWidth_ = 0;
  int32_t paperLength_ = 0;
  int32_t paperSize_ = 0;
  int32_t orientation_ = 0;
  int32_t copies_ = 0;
  int32_t collate_ = 0;
  bool collateGiven_ = false;
  size_t fileCount_ = 0;
  std::map<std::string, std::vector<std::string>> files_;
};

}  // namespace print
