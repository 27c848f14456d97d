// A stand-in for an older CUPS client library: the functions the binding
// uses, forwarded to the real library, except ippNewRequest,
// cupsLastErrorString and httpAssembleURI, which it lacks. It does not link
// the real library, so looking those three up in it finds nothing.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// Finds a function of the real library by name, at every call. A missing one aborts with its name
// on stderr, so callers never get a null pointer to call through.
void* real(const char* name) {
  // Opened once, at the first call, and never closed. RTLD_LOCAL keeps its symbols out of the
  // global scope, so the functions this shim lacks do not turn up there.
  static void* lib = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  void* fn = lib ? ::dlsym(lib, name) : nullptr;
  if (!fn) {
    std::fprintf(stderr, "cups shim: %s not found\n", name);
    std::abort();
  }
  return fn;
}

}  // namespace

// The type comes from the CUPS header and the name from the token: REAL(ippPort)() casts
// real("ippPort") to int (*)() and calls it.
#define REAL(name) reinterpret_cast<decltype(&::name)>(real(#name))
// C linkage keeps the plain names that a lookup by name needs, and default visibility exports them
// even in a build that hides symbols.
#define SHIM extern "C" __attribute__((visibility("default")))

// The call goes through the library handle; naming cupsAddOption directly here would call this
// function again without end.
SHIM int cupsAddOption(const char* n, const char* v, int c, cups_option_t** o) {
  return REAL(cupsAddOption)(n, v, c, o);
}
SHIM ipp_t* cupsDoFileRequest(http_t* h, ipp_t* r, const char* res, const char* f) {
  return REAL(cupsDoFileRequest)(h, r, res, f);
}
// Pointers pass through unchanged, so what the real library allocated is also freed by it.
SHIM void cupsFreeDests(int n, cups_dest_t* d) { REAL(cupsFreeDests)(n, d); }
SHIM void cupsFreeOptions(int n, cups_option_t* o) { REAL(cupsFreeOptions)(n, o); }
SHIM cups_dest_t* cupsGetDest(const char* n, const char* i, int c, cups_dest_t* d) {
  return REAL(cupsGetDest)(n, i, c, d);
}
SHIM int cupsGetDests(cups_dest_t** d) { return REAL(cupsGetDests)(d); }
SHIM const char* cupsGetOption(const char* n, int c, cups_option_t* o) {
  return REAL(cupsGetOption)(n, c, o);
}
SHIM const char* cupsGetPPD(const char* n) { return REAL(cupsGetPPD)(n); }
SHIM const char* cupsLangEncoding(cups_lang_t* l) { return REAL(cupsLangEncoding)(l); }
SHIM cups_lang_t* cupsLangGet(const char* l) { return REAL(cupsLangGet)(l); }
SHIM ipp_status_t cupsLastError() { return REAL(cupsLastError)(); }
SHIM int cupsPrintFile(const char* p, const char* f, const char* t, int c, cups_option_t* o) {
  return REAL(cupsPrintFile)(p, f, t, c, o);
}
SHIM const char* cupsServer() { return REAL(cupsServer)(); }
SHIM void cupsSetDests(int c, cups_dest_t* d) { REAL(cupsSetDests)(c, d); }
// The real library keeps the callback and calls it directly, not through the shim.
SHIM void cupsSetPasswordCB(cups_password_cb_t cb) { REAL(cupsSetPasswordCB)(cb); }
SHIM void httpClose(http_t* h) { REAL(httpClose)(h); }
SHIM http_t* httpConnect(const char* h, int p) { return REAL(httpConnect)(h, p); }
SHIM ipp_attribute_t* ippAddBoolean(ipp_t* r, ipp_tag_t g, const char* n, char v) {
  return REAL(ippAddBoolean)(r, g, n, v);
}
SHIM ipp_attribute_t* ippAddInteger(ipp_t* r, ipp_tag_t g, ipp_tag_t t, const char* n, int v) {
  return REAL(ippAddInteger)(r, g, t, n, v);
}
SHIM ipp_attribute_t* ippAddString(ipp_t* r, ipp_tag_t g, ipp_tag_t t, const char* n, const char* l,
                                   const char* v) {
  return REAL(ippAddString)(r, g, t, n, l, v);
}
SHIM void ippDelete(ipp_t* r) { REAL(ippDelete)(r); }
SHIM const char* ippErrorString(ipp_status_t s) { return REAL(ippErrorString)(s); }
SHIM ipp_attribute_t* ippFindAttribute(ipp_t* r, const char* n, ipp_tag_t t) {
  return REAL(ippFindAttribute)(r, n, t);
}
// With no ippNewRequest here, a request is put together from this, ippSetOperation,
// ippSetRequestId and the ippAdd functions.
SHIM ipp_t* ippNew() { return REAL(ippNew)(); }
SHIM int ippPort() { return REAL(ippPort)(); }
SHIM void ppdClose(ppd_file_t* p) { REAL(ppdClose)(p); }
SHIM ppd_file_t* ppdOpenFile(const char* f) { return REAL(ppdOpenFile)(f); }
SHIM float ppdPageLength(ppd_file_t* p, const char* n) { return REAL(ppdPageLength)(p, n); }
SHIM float ppdPageWidth(ppd_file_t* p, const char* n) { return REAL(ppdPageWidth)(p, n); }
SHIM int ippSetOperation(ipp_t* r, ipp_op_t o) { return REAL(ippSetOperation)(r, o); }
SHIM int ippSetRequestId(ipp_t* r, int id) { return REAL(ippSetRequestId)(r, id); }
// The returned text belongs to the attribute, so it must not be used after ippDelete on its
// message.
SHIM const char* ippGetString(ipp_attribute_t* a, int e, const char** l) {
  return REAL(ippGetString)(a, e, l);
}
