#include "print/Cups.h"

#include <cups/ppd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/unix/DynamicLib.h"

namespace cups {

const char* const kLibraryPath = "libcups.so.2";

namespace {

plat::LogSrc vlog("CupsApi");

// Every function of the library this program calls. CUPS 2 keeps its IPP
// structures opaque, so the request id, the operation and a string value go
// through their accessors too.
// clang-format off
#define QTM_CUPS_FUNCTIONS(X) \
  X(cupsAddOption) \
  X(cupsDoFileRequest) \
  X(cupsFreeDests) \
  X(cupsFreeOptions) \
  X(cupsGetDest) \
  X(cupsGetDests) \
  X(cupsGetOption) \
  X(cupsGetPPD) \
  X(cupsLangEncoding) \
  X(cupsLangGet) \
  X(cupsLastError) \
  X(cupsLastErrorString) \
  X(cupsPrintFile) \
  X(cupsServer) \
  X(cupsSetDests) \
  X(cupsSetPasswordCB) \
  X(httpAssembleURI) \
  X(httpClose) \
  X(httpConnect) \
  X(ippAddBoolean) \
  X(ippAddInteger) \
  X(ippAddString) \
  X(ippDelete) \
  X(ippErrorString) \
  X(ippFindAttribute) \
  X(ippNew) \
  X(ippNewRequest) \
  X(ippPort) \
  X(ppdClose) \
  X(ppdOpenFile) \
  X(ppdPageLength) \
  X(ppdPageWidth) \
  X(ippSetOperation) \
  X(ippSetRequestId) \
  X(ippGetString)
// clang-format on

enum Fn : int {
#define QTM_CUPS_ENUM(name) k_##name,
  QTM_CUPS_FUNCTIONS(QTM_CUPS_ENUM)
#undef QTM_CUPS_ENUM
      kFnCount
};

constexpr const char* kFnNames[] = {
#define QTM_CUPS_NAME(name) #name,
    QTM_CUPS_FUNCTIONS(QTM_CUPS_NAME)
#undef QTM_CUPS_NAME
};

// One binding per function, made on its first call and kept until exit; a
// function that was not found stays unbound without a second try.
class Library {
 public:
  explicit Library(const char* path) : path_(path) {}

  void* lookup(Fn f) {
    Slot& s = slots_[f];
    std::call_once(s.once, [&] {
      s.lib = std::make_unique<plat::DynamicLib>(path_.get(), kFnNames[f], true);
      if (!s.lib->fn()) vlog.debug("%s not found in %s", kFnNames[f], path_.get());
    });
    return s.lib->fn();
  }
  const char* path() const { return path_.get(); }

 private:
  struct Slot {
    std::once_flag once;
    std::unique_ptr<plat::DynamicLib> lib;
  };
  plat::String path_;
  Slot slots_[kFnCount];
};

// Never unloaded: libcups keeps caches of its own (the language's message
// catalogue, per-thread globals) that an unload at exit would strand, and
// the leak check would report them.
Library& processLibrary() {
  static Library* lib = new Library(kLibraryPath);
  return *lib;
}

std::atomic<Library*> gOverride{nullptr};

Library& library() {
  Library* o = gOverride.load(std::memory_order_acquire);
  return o ? *o : processLibrary();
}

template <typename F>
F optionalFn(Fn f) {
  return reinterpret_cast<F>(library().lookup(f));
}

template <typename F>
F requiredFn(Fn f) {
  Library& lib = library();
  void* p = lib.lookup(f);
  if (!p) throw plat::DynamicFnLoadFailed(lib.path(), kFnNames[f]);
  return reinterpret_cast<F>(p);
}

// The library marks its PPD and plain-connection calls as old; their types
// are what this binding needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define QTM_CUPS(name) ::cups::requiredFn<decltype(&::name)>(::cups::k_##name)
#define QTM_CUPS_OPTIONAL(name) ::cups::optionalFn<decltype(&::name)>(::cups::k_##name)

// A non-empty text of at most `max` bytes without spacing, control
// characters or any of `forbidden`.
bool plainText(const char* text, size_t max, const char* forbidden) {
  if (!text || !*text || std::strlen(text) > max) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
    if (*p <= ' ' || *p == 0x7f || std::strchr(forbidden, *p)) return false;
  return true;
}

// A queue name as the print system allows it: it also becomes a path of the
// print server, so nothing in it may change that path.
bool validQueueName(const char* name) { return plainText(name, 127, "/\\?'\"#"); }

// A part of the "qtm:" device URI: no separator of the URI.
bool validUriPart(const char* part) { return plainText(part, 1024, "/?#"); }

const char* emptyPassword(const char*) { return ""; }

std::atomic<bool> gPasswordCallbackDone{false};

}  // namespace

PrintFailed::PrintFailed(const char* fmt, ...) {
  setType("PrintFailed");
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
}

PrintFailed::~PrintFailed() = default;

bool isAvailable() {
  try {
    QTM_CUPS(cupsServer)();
    return true;
  } catch (const plat::DynamicFnLoadFailed&) {
    return false;
  }
}

void installPasswordCallback() {
  if (gPasswordCallbackDone.exchange(true)) return;
  QTM_CUPS(cupsSetPasswordCB)(emptyPassword);
}

ipp_status_t lastError() { return QTM_CUPS(cupsLastError)(); }

// Dests

Dests::Dests() { count_ = QTM_CUPS(cupsGetDests)(&dests_); }

Dests::~Dests() {
  if (!dests_) return;
  try {
    QTM_CUPS(cupsFreeDests)(count_, dests_);
  } catch (const plat::Exception& e) {
    vlog.error("cupsFreeDests: %s", e.msg());
  }
}

cups_dest_t* Dests::find(const char* name) const {
  if (!name) return nullptr;
  return QTM_CUPS(cupsGetDest)(name, nullptr, count_, dests_);
}

std::optional<std::string> Dests::defaultName() const {
  cups_dest_t* d = QTM_CUPS(cupsGetDest)(nullptr, nullptr, count_, dests_);
  if (!d || !d->name) return std::nullopt;
  return std::string(d->name);
}

std::optional<std::string> Dests::defaultOrFirstName() const {
  std::optional<std::string> name = defaultName();
  if (name || count_ <= 0 || !dests_[0].name) return name;
  return std::string(dests_[0].name);
}

void Dests::setDefault(const char* name) {
  for (int i = 0; i < count_; i++) {
    cups_dest_t& d = dests_[i];
    if (name && d.name && strcasecmp(d.name, name) == 0) {
      d.is_default = 1;
      vlog.debug("set %s as default", d.name);
    } else if (d.is_default) {
      d.is_default = 0;
      vlog.debug("unset %s as default", d.name);
    }
  }
}

// Options

Options::~Options() {
  if (!options_) return;
  try {
    QTM_CUPS(cupsFreeOptions)(count_, options_);
  } catch (const plat::Exception& e) {
    vlog.error("cupsFreeOptions: %s", e.msg());
  }
}

void Options::add(const char* name, const char* value) {
  count_ = QTM_CUPS(cupsAddOption)(name, value, count_, &options_);
}

void Options::addFrom(const cups_dest_t& dest) {
  for (int i = 0; i < dest.num_options; i++) add(dest.options[i].name, dest.options[i].value);
}

// Ppd

Ppd::Ppd(const char* printer) {
  const char* path = validQueueName(printer) ? QTM_CUPS(cupsGetPPD)(printer) : nullptr;
  if (!path) throw PrintFailed("Failed to get PPD file for printer '%s'", printer);
  path_ = plat::String(path);
  ppd_ = QTM_CUPS(ppdOpenFile)(path_.get());
  if (!ppd_) {
    ::unlink(path_.get());
    throw PrintFailed("Failed to open PPD file '%s' for printer '%s'", path_.get(), printer);
  }
}

Ppd::~Ppd() {
  try {
    QTM_CUPS(ppdClose)(ppd_);
  } catch (const plat::Exception& e) {
    vlog.error("ppdClose: %s", e.msg());
  }
  ::unlink(path_.get());
}

double Ppd::pageWidth(const char* size) const { return QTM_CUPS(ppdPageWidth)(ppd_, size); }

double Ppd::pageLength(const char* size) const { return QTM_CUPS(ppdPageLength)(ppd_, size); }

// The fallbacks

namespace fallback {

ipp_t* ippNewRequest(ipp_op_t operation) {
  cups_lang_t* lang = QTM_CUPS(cupsLangGet)(nullptr);
  ipp_t* request = QTM_CUPS(ippNew)();
  if (!request) return nullptr;
  QTM_CUPS(ippSetOperation)(request, operation);
  QTM_CUPS(ippSetRequestId)(request, 1);
  QTM_CUPS(ippAddString)
  (request, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
   QTM_CUPS(cupsLangEncoding)(lang));
  QTM_CUPS(ippAddString)
  (request, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr,
   lang && lang->language[0] ? lang->language : "C");
  return request;
}

const char* cupsLastErrorString() { return QTM_CUPS(ippErrorString)(QTM_CUPS(cupsLastError)()); }

http_uri_status_t httpAssembleURI(http_uri_coding_t, char* buffer, int size, const char* scheme,
                                  const char*, const char* host, int port, const char* resource) {
  if (!buffer || size <= 0) return HTTP_URI_STATUS_BAD_ARGUMENTS;
  // Each piece is cut at the end of the buffer.
  const size_t room = static_cast<size_t>(size);
  size_t used = 0;
  auto advance = [&](int n) {
    if (n > 0) used = std::min(room - 1, used + static_cast<size_t>(n));
  };
  buffer[0] = 0;
  advance(std::snprintf(buffer, room, "%s://%s", scheme ? scheme : "", host ? host : ""));
  if (port != 0) advance(std::snprintf(buffer + used, room - used, ":%d", port));
  advance(std::snprintf(buffer + used, room - used, "%s", resource ? resource : ""));
  return HTTP_URI_STATUS_OK;
}

}  // namespace fallback

namespace {

ipp_t* newRequest(ipp_op_t operation) {
  if (auto f = QTM_CUPS_OPTIONAL(ippNewRequest)) return f(operation);
  return fallback::ippNewRequest(operation);
}

const char* lastErrorString() {
  if (auto f = QTM_CUPS_OPTIONAL(cupsLastErrorString)) return f();
  return fallback::cupsLastErrorString();
}

http_uri_status_t assembleUri(http_uri_coding_t encoding, char* buffer, int size,
                              const char* scheme, const char* user, const char* host, int port,
                              const char* resource) {
  if (auto f = QTM_CUPS_OPTIONAL(httpAssembleURI))
    return f(encoding, buffer, size, scheme, user, host, port, resource);
  return fallback::httpAssembleURI(encoding, buffer, size, scheme, user, host, port, resource);
}

}  // namespace

// IppRequest

IppRequest::IppRequest(const char* printer, ipp_op_t operation) {
  if (!validQueueName(printer)) {
    vlog.error("Not a printer queue name: '%s'", printer ? printer : "");
    return;
  }
  const char* server = QTM_CUPS(cupsServer)();
  const int port = QTM_CUPS(ippPort)();
  http_ = QTM_CUPS(httpConnect)(server, port);
  if (!http_) {
    vlog.error("Cannot connect to the print server %s", server ? server : "");
    return;
  }
  request_ = newRequest(operation);
  if (!request_) return;
  char uri[1024];
  plat::String resource = plat::strFormat("/printers/%s", printer);
  assembleUri(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, resource.get());
  QTM_CUPS(ippAddString)(request_, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
}

IppRequest::~IppRequest() {
  try {
    if (response_) QTM_CUPS(ippDelete)(response_);
    if (request_) QTM_CUPS(ippDelete)(request_);
    if (http_) QTM_CUPS(httpClose)(http_);
  } catch (const plat::Exception& e) {
    vlog.error("Releasing a print server request: %s", e.msg());
  }
}

bool IppRequest::send(const char* resource, const char* file) {
  if (!request_) return false;
  // The library takes the request and frees it.
  ipp_t* request = request_;
  request_ = nullptr;
  response_ = QTM_CUPS(cupsDoFileRequest)(http_, request, resource, file);
  return response_ != nullptr;
}

// Operations

void buildPrintOptions(Options& options, const cups_dest_t& dest, const char* mimeType,
                       bool fitToPage) {
  options.addFrom(dest);
  if (mimeType && *mimeType) options.add("document-format", mimeType);
  if (fitToPage) options.add("fitplot", "true");
}

namespace {

// The longest name the print server keeps, in bytes.
constexpr size_t kMaxJobName = 255;

// The server's document name as a job name the print server keeps: it
// titles "Untitled" any name with a control character, a byte that is no
// UTF-8 or more than 255 bytes. Control characters become spaces, other bad
// bytes "?", and the name ends before a character that would not fit.
std::string jobName(const char* title) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(title ? title : "");
  while (*p) {
    const unsigned char c = *p;
    size_t n = 1;
    std::string piece(1, c < 0x20 || c == 0x7f ? ' ' : char(c));
    if (c >= 0x80) {
      n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
      bool ok = n != 0;
      for (size_t i = 1; ok && i < n; i++) ok = (p[i] & 0xc0) == 0x80;
      // No overlong forms, surrogates or code points past U+10FFFF.
      if (ok && ((c == 0xe0 && p[1] < 0xa0) || (c == 0xed && p[1] >= 0xa0) ||
                 (c == 0xf0 && p[1] < 0x90) || (c == 0xf4 && p[1] >= 0x90)))
        ok = false;
      if (ok) {
        piece.assign(reinterpret_cast<const char*>(p), n);
      } else {
        piece = "?";
        n = 1;
      }
    }
    if (out.size() + piece.size() > kMaxJobName) break;
    out += piece;
    p += n;
  }
  return out;
}

}  // namespace

void printFile(const char* printer, const char* path, const char* title, const char* mimeType,
               bool fitToPage) {
  const std::string name = jobName(title);
  title = name.c_str();
  Dests dests;
  cups_dest_t* dest = dests.find(printer);
  if (!dest) {
    vlog.error("printFile: unknown printer '%s'", printer ? printer : "");
    throw PrintFailed("Failed to print '%s' to unknown printer '%s'", title ? title : "",
                      printer ? printer : "");
  }
  Options options;
  buildPrintOptions(options, *dest, mimeType, fitToPage);
  int job = QTM_CUPS(cupsPrintFile)(printer, path, title, options.count(), options.get());
  if (job == 0)
    throw PrintFailed("Failed to print '%s' to printer '%s': %s", title ? title : "", printer,
                      lastErrorString());
}

bool addPrinter(const char* queue, const char* description, const char* ppdFile, const char* target,
                const char* allowedUsers, const char* format) {
  vlog.info("Adding printer %s", queue ? queue : "");
  if (!validUriPart(format) || !validUriPart(target)) {
    vlog.error("Not a printer device: format '%s', target '%s'", format ? format : "",
               target ? target : "");
    return false;
  }
  IppRequest req(queue, IPP_OP_CUPS_ADD_MODIFY_PRINTER);
  if (!req.valid()) return false;
  plat::String uri = plat::strFormat("qtm:/%s/%s", format, target);
  ipp_t* r = req.request();
  auto addString = QTM_CUPS(ippAddString);
  addString(r, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, uri.get());
  QTM_CUPS(ippAddBoolean)(r, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
  QTM_CUPS(ippAddInteger)(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
  addString(r, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr,
            description ? description : "");
  addString(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-error-policy", nullptr, "abort-job");
  addString(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "requesting-user-name-allowed", nullptr,
            allowedUsers ? allowedUsers : "all");
  return req.send("/admin/", ppdFile && *ppdFile ? ppdFile : nullptr);
}

bool removePrinter(const char* queue) {
  vlog.info("Removing printer %s", queue ? queue : "");
  IppRequest req(queue, IPP_OP_CUPS_DELETE_PRINTER);
  return req.send("/admin/");
}

bool setAllowedUsers(const char* queue, const char* users) {
  vlog.info("Setting allowed users for '%s' to '%s'", queue ? queue : "", users ? users : "");
  IppRequest req(queue, IPP_OP_CUPS_ADD_MODIFY_PRINTER);
  if (!req.valid()) return false;
  QTM_CUPS(ippAddString)
  (req.request(), IPP_TAG_PRINTER, IPP_TAG_NAME, "requesting-user-name-allowed", nullptr,
   users ? users : "all");
  return req.send("/admin/");
}

LibraryOverride::LibraryOverride(const char* path) {
  gOverride.store(new Library(path), std::memory_order_release);
}

LibraryOverride::~LibraryOverride() {
  std::unique_ptr<Library> old(gOverride.exchange(nullptr, std::memory_order_acq_rel));
}

}  // namespace cups

namespace print {

std::optional<std::string> getPrinterDeviceUri(const char* queue) {
  cups::IppRequest req(queue, IPP_OP_GET_PRINTER_ATTRIBUTES);
  if (!req.valid()) return std::nullopt;
  QTM_CUPS(ippAddString)
  (req.request(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
   "device-uri");
  if (!req.send("/")) return std::nullopt;
  ipp_attribute_t* attr = QTM_CUPS(ippFindAttribute)(req.response(), "device-uri", IPP_TAG_URI);
  if (!attr) return std::nullopt;
  const char* value = QTM_CUPS(ippGetString)(attr, 0, nullptr);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace print

#pragma GCC diagnostic pop
