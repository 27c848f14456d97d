#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace rfb {

// libjpeg reports fatal errors by calling error_exit, which must not return:
// it jumps back to the setjmp of the call in progress, with the message kept.
struct JpegErrorBridge {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 1];
};

inline void jpegErrorExit(j_common_ptr cinfo) {
  JpegErrorBridge* err = reinterpret_cast<JpegErrorBridge*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

}  // namespace rfb
