/* A GSS-API library that has only the functions the binding requires
   (built once more without gss_display_status): each call fails. */
#include <stdint.h>

typedef uint32_t OM_uint32;
#define FAKE_FAILURE (13u << 16)

#define FAKE_FN(name)                \
  OM_uint32 name(OM_uint32* minor) { \
    if (minor) *minor = 0;           \
    return FAKE_FAILURE;             \
  }

FAKE_FN(gss_release_cred)
FAKE_FN(gss_release_buffer)
FAKE_FN(gss_import_name)
FAKE_FN(gss_display_name)
FAKE_FN(gss_release_name)
FAKE_FN(gss_init_sec_context)
FAKE_FN(gss_accept_sec_context)
FAKE_FN(gss_delete_sec_context)
#ifndef FAKE_GSS_NO_DISPLAY_STATUS
FAKE_FN(gss_display_status)
#endif
