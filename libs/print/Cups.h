#pragma once

// The program's only contact with the CUPS print system: its client library,
// opened at run time and bound function by function on first use. Without
// the library every operation throws plat::DynamicFnLoadFailed, which callers
// take as printing being unavailable. The library's header gives the types
// only; nothing links against it.
#include <cups/cups.h>

#include <cstddef>
#include <optional>
#include <string>

#include "plat/Exception.h"
#include "plat/String.h"

struct ppd_file_s;

namespace cups {

// The library every binding opens.
extern const char* const kLibraryPath;

class PrintFailed : public plat::Exception {
 public:
  explicit PrintFailed(const char* fmt, ...) PLAT_PRINTF(2, 3);
  ~PrintFailed() override;
};

// Whether the library and its cupsServer are there.
bool isAvailable();
// Once per process: every password prompt of the library is answered with
// the empty text, so no request waits on a terminal.
void installPasswordCallback();
// The library's last status code.
ipp_status_t lastError();

// The print destinations as the library lists them.
class Dests {
 public:
  Dests();
  ~Dests();
  Dests(const Dests&) = delete;
  Dests& operator=(const Dests&) = delete;

  int count() const { return count_; }
  cups_dest_t* at(int index) const { return dests_ + index; }
  // Null when absent (the instance is never given).
  cups_dest_t* find(const char* name) const;
  std::optional<std::string> defaultName() const;
  // The default, else the first destination; none for an empty list.
  std::optional<std::string> defaultOrFirstName() const;
  // Marks the destination of that name (letter case aside) as the default
  // and clears the mark of every other; a missing name clears them all.
  void setDefault(const char* name);

 private:
  int count_ = 0;
  cups_dest_t* dests_ = nullptr;
};

// An option list of the library's own form.
class Options {
 public:
  Options() = default;
  ~Options();
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;

  void add(const char* name, const char* value);
  // Each option of the destination, in its order.
  void addFrom(const cups_dest_t& dest);
  int count() const { return count_; }
  cups_option_t* get() const { return options_; }

 private:
  int count_ = 0;
  cups_option_t* options_ = nullptr;
};

// The printer description of one printer, in a file the print system handed
// out; the file is removed with the object. Throws PrintFailed.
class Ppd {
 public:
  explicit Ppd(const char* printer);
  ~Ppd();
  Ppd(const Ppd&) = delete;
  Ppd& operator=(const Ppd&) = delete;

  // In points, for a media size name such as "A4".
  double pageWidth(const char* size) const;
  double pageLength(const char* size) const;
  // The file the print system handed out.
  const char* path() const { return path_.get(); }

 private:
  plat::String path_;
  ppd_file_s* ppd_ = nullptr;
};

// One administrative exchange with the local print server about one printer:
// the connection, the request (given up when sent) and the response.
class IppRequest {
 public:
  IppRequest(const char* printer, ipp_op_t operation);
  ~IppRequest();
  IppRequest(const IppRequest&) = delete;
  IppRequest& operator=(const IppRequest&) = delete;

  // False without a connection to the print server.
  bool valid() const { return request_ != nullptr; }
  ipp_t* request() const { return request_; }
  ipp_t* response() const { return response_; }
  // Sends the request to the resource, with the file when one is given;
  // true when the print server answered.
  bool send(const char* resource, const char* file = nullptr);

 private:
  http_t* http_ = nullptr;
  ipp_t* request_ = nullptr;
  ipp_t* response_ = nullptr;
};

// The options a file is printed with: the destination's own, then the
// document format when given, then fit-to-page.
void buildPrintOptions(Options& options, const cups_dest_t& dest, const char* mimeType,
                       bool fitToPage);
// Prints the file on the printer; throws PrintFailed.
void printFile(const char* printer, const char* path, const char* title, const char* mimeType,
               bool fitToPage);
// Adds or changes the queue of a remote printer, whose device is
// "qtm:/<format>/<target>". True when the print server answered.
bool addPrinter(const char* queue, const char* description, const char* ppdFile, const char* target,
                const char* allowedUsers, const char* format);
bool removePrinter(const char* queue);
bool setAllowedUsers(const char* queue, const char* users);

// The library's own code for the three functions an older library may lack.
namespace fallback {
ipp_t* ippNewRequest(ipp_op_t operation);
const char* cupsLastErrorString();
http_uri_status_t httpAssembleURI(http_uri_coding_t encoding, char* buffer, int size,
                                  const char* scheme, const char* user, const char* host, int port,
                                  const char* resource);
}  // namespace fallback

// For tests: every binding made afresh from another library file while the
// object lives. Not for use while other threads call the library.
class LibraryOverride {
 public:
  explicit LibraryOverride(const char* path);
  ~LibraryOverride();
  LibraryOverride(const LibraryOverride&) = delete;
  LibraryOverride& operator=(const LibraryOverride&) = delete;
};

}  // namespace cups

namespace print {

// The device URI of a queue, or none.
std::optional<std::string> getPrinterDeviceUri(const char* queue);

}  // namespace print
