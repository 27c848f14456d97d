/*
 * Reads and writes small pieces of HTTP text: tokens of header values, dates, reason phrases and
 * Basic credentials. The token functions move a cursor owned by the caller; headerHasToken() calls
 * nextHeaderToken() until it answers null, and that in turn uses skipLws() for white space and
 * folded lines. A date is split with field(), converted to a time and written again with
 * formatForm(), and it counts as valid only when both texts are equal. Nothing is remembered
 * between calls.
 */
#include "http/HttpUtil.h"

#include <cstring>
#include <ctime>

#include "http/HttpHeaderParser.h"
#include "plat/Base64.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "plat/Time.h"

namespace http {

namespace {

// The test of c comes first because strchr also finds the terminating NUL, which would turn the
// end of the text into a separator.
bool isSeparator(char c) { return c && std::strchr("()<>@,;:\\\"/[]?={} \t", c) != nullptr; }
// Tab, CR and LF fall in this range, so they end a token as well. NUL does not and is tested
// separately by the caller.
bool isControl(unsigned char c) { return (c >= 0x01 && c <= 0x1F) || c == 0x7F; }

// Indexed by tm_mon, so January is 0; parseHttpDate() adds 1 where a calendar month is needed.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// A field up to the separator (not consumed past it); false when missing.
bool field(const char*& p, char sep, plat::String& out) {
  // With a separator the cursor ends just behind it: "06 Nov" split at the blank gives "06" and
  // leaves the cursor on "Nov". With sep 0 the field is the rest of the text and the cursor stops
  // on the NUL.
  const char* e = sep ? std::strchr(p, sep) : p + std::strlen(p);
  if (!e) return false;
  out = plat::String(p, static_cast<int>(e - p));
  p = sep ? e + 1 : e;
  return true;
}

bool wholeUnsigned(const plat::String& text, int& out) {
  const char* t = text.c_str();
  if (!*t) return false;
  int64_t v = 0;
  for (; *t; t++) {
    if (*t < '0' || *t > '9') return false;
    v = v * 10 + (*t - '0');
    // Checked after each digit, so v never gets past 10000009 and the conversion to int loses
    // nothing.
    if (v > 1000000) return false;
  }
  out = static_cast<int>(v);
  return true;
}

// Date text in one of the forms, written with English names whatever the
// locale: the format patterns' %a, %A, %b are filled here.
plat::String formatForm(int form, const struct tm& t) {
  plat::DString out;
  switch (form) {
    case 0:  // RFC 1123
      out.appendf("%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday], t.tm_mday,
                  kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
      break;
    case 1:  // RFC 850
      // Only the last two digits of the year are written, 94 for 1994.
      out.appendf("%s, %02d-%s-%02d %02d:%02d:%02d GMT", kLongDays[t.tm_wday], t.tm_mday,
                  kMonths[t.tm_mon], (t.tm_year + 1900) % 100, t.tm_hour, t.tm_min, t.tm_sec);
      break;
    default:  // asctime
      out.appendf("%s %s %2d %02d:%02d:%02d %d", kDays[t.tm_wday], kMonths[t.tm_mon], t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
      break;
  }
  return out.take();
}

}  // namespace

bool skipLws(const char*& cursor) {
  const char* start = cursor;
  if (cursor[0] == '\r' && cursor[1] == '\n') {
    // Reading the third character is within the text, since the second was LF and not the NUL. A
    // CR LF without a following blank would be the end of the field, not folding.
    if (cursor[2] != ' ' && cursor[2] != '\t')
      throw HttpParseException("parse error: SP|HT must follow CRLF in LWS");
    cursor += 2;
  }
  while (*cursor == ' ' || *cursor == '\t') cursor++;
  return cursor != start;
}

// Commas are skipped together with the white space around them, so empty list elements vanish: ",
// ,gzip" yields "gzip" at once.
plat::String nextHeaderToken(const char*& cursor) {
  for (;;) {
    skipLws(cursor);
    if (*cursor != ',') break;
    cursor++;
  }
  if (!*cursor) return plat::String();
  const char* start = cursor;
  while (*cursor && !isSeparator(*cursor) && !isControl(static_cast<unsigned char>(*cursor)))
    cursor++;
  const char* end = cursor;
  const char stop = *cursor;
  // The cursor never moves past the NUL, so a call after the last token finds the end again.
  if (stop) cursor++;
  if (stop == 0 || stop == ' ' || stop == '\t' || stop == ',')
    return plat::String(start, static_cast<int>(end - start));
  if (stop == '\r') {
    if (*cursor != '\n' || (cursor[1] != ' ' && cursor[1] != '\t'))
      throw HttpParseException("CR in field must introduce LWS");
    cursor = end;  // the folding is skipped as white space by the next call
    return plat::String(start, static_cast<int>(end - start));
  }
  // Parameters are not understood here: "gzip;q=1" throws at the semicolon.
  throw HttpParseException("sep/CTRL in token");
}

bool headerHasToken(const char* value, const char* token) {
  if (!value) return false;
  const char* cursor = value;
  // Stops at the first match, so malformed text behind it goes unnoticed, while malformed text
  // before it throws out of this function.
  for (plat::String t = nextHeaderToken(cursor); t; t = nextHeaderToken(cursor))
    if (plat::strCompareNoCase(t.get(), token) == 0) return true;
  return false;
}

bool parseHttpDate(const char* text, int64_t& time) {
  if (!text) return false;
  const bool comma = std::strchr(text, ',') != nullptr;
  const bool dash = std::strchr(text, '-') != nullptr;
  // Comma and dash are enough to tell the forms apart: "Sun, 06 Nov 1994 08:49:37 GMT" is 0,
  // "Sunday, 06-Nov-94 08:49:37 GMT" is 1 and "Sun Nov  6 08:49:37 1994" is 2.
  const int form = comma ? (dash ? 1 : 0) : 2;
  const char* p = text;
  plat::String weekday, day, month, year, hour, minute, second;
  if (form == 0) {
    // The weekday and whatever follows the seconds are not examined here; the comparison of the
    // whole text at the end covers them.
    if (!field(p, ',', weekday) || *p++ != ' ' || !field(p, ' ', day) || !field(p, ' ', month) ||
        !field(p, ' ', year) || !field(p, ':', hour) || !field(p, ':', minute) ||
        !field(p, ' ', second))
      return false;
  } else if (form == 1) {
    if (!field(p, ',', weekday) || *p++ != ' ' || !field(p, '-', day) || !field(p, '-', month) ||
        !field(p, ' ', year) || !field(p, ':', hour) || !field(p, ':', minute) ||
        !field(p, ' ', second))
      return false;
  } else {
    if (!field(p, ' ', weekday) || !field(p, ' ', month)) return false;
    while (*p == ' ') p++;  // the space-padded day
    if (!field(p, ' ', day) || !field(p, ':', hour) || !field(p, ':', minute) ||
        !field(p, ' ', second) || !field(p, 0, year))
      return false;
  }
  int mon = -1;
  for (int i = 0; i < 12; i++)
    if (std::strcmp(month.c_str(), kMonths[i]) == 0) mon = i;
  int d, y, h, mi, s;
  if (mon < 0 || !wholeUnsigned(day, d) || !wholeUnsigned(year, y) || !wholeUnsigned(hour, h) ||
      !wholeUnsigned(minute, mi) || !wholeUnsigned(second, s))
    return false;
  // A two-digit year belongs to the 1900s, so 94 becomes 1994. In the forms with four digits
  // "0094" is refused later, because it would be written back as "1994".
  if (y < 100) y += 1900;
  int64_t t = 0;
  if (!plat::tryMakeTime(t, y, mon + 1, d, h, mi, s)) return false;
  struct tm fields = {};
  plat::timeToUtc(fields, t);
  // Catches what the conversion cannot see: a weekday that does not fit the date, missing zero
  // padding, or anything other than GMT at the end. The caller's time is set only after this.
  if (std::strcmp(formatForm(form, fields).c_str(), text) != 0) return false;
  time = t;
  return true;
}

int64_t parseHttpDateOrThrow(const char* text) {
  int64_t t = 0;
  if (!parseHttpDate(text, t)) throw plat::Exception(0, "invalid HTTP date (%s)", text ? text : "");
  return t;
}

plat::String formatHttpDate(int64_t time) {
  struct tm fields = {};
  plat::timeToUtc(fields, time);
  return formatForm(0, fields);
}

// The texts are literals and must not be freed. A code that is not listed gets the default even if
// its class is known, for example 299.
const char* statusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request-URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown Error";
  }
}

void basicCredentials(const char* userName, const char* password, plat::MBuf& out) {
  const size_t u = userName ? std::strlen(userName) : 0;
  const size_t p = password ? std::strlen(password) : 0;
  plat::MBuf pair;
  // Marked secure before the buffer receives its size and the credentials. A null name or password
  // counts as empty, so "user" with a null password gives the five bytes "user:".
  pair.setSecure(true);
  pair.assign(0, nullptr, static_cast<int32_t>(u + 1 + p));
  if (u) std::memcpy(pair.data(), userName, u);
  pair[static_cast<int32_t>(u)] = ':';
  if (p) std::memcpy(pair.data() + u + 1, password, p);
  plat::String encoded = plat::base64Encode(u + 1 + p, pair.data());
  static constexpr char kBasic[] = "Basic ";
  const size_t n = encoded.length();
  out.clear();
  out.setSecure(true);
  // sizeof kBasic is 7 because it includes the NUL, which pays for the terminator written below.
  // For "a" and "b" the encoded text is "YTpi", so the buffer has 11 bytes and the NUL goes to
  // index 10.
  out.assign(0, nullptr, static_cast<int32_t>(sizeof kBasic + n));
  std::memcpy(out.data(), kBasic, sizeof kBasic - 1);
  std::memcpy(out.data() + sizeof kBasic - 1, encoded.c_str(), n);
  out[static_cast<int32_t>(sizeof kBasic - 1 + n)] = 0;
  // Base64 is reversible, so this ordinary string is as sensitive as the password and is wiped by
  // hand.
  plat::wipeAndFreeStr(encoded);
}

}  // namespace http
