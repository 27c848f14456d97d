#pragma once

#include "plat/String.h"

namespace zeroconf {

// "[mdns:DOMAIN/TYPE/NAME]", each part percent-escaped.
bool isMdnsEndpoint(const char* text);
plat::String makeEndpoint(const char* name, const char* type, const char* domain);
// Throws io::EndpointInvalid ("zeroconf_error_endpointparse") on a malformed
// text; a bad percent escape throws the decoder's own error.
void parseEndpoint(const char* text, plat::String* name, plat::String* type, plat::String* domain);

// NAME.TYPE.DOMAIN. with the name's dots, backslashes and bytes above 126
// escaped as DNS-SD writes them.
plat::String fullServiceName(const char* name, const char* type, const char* domain);
// Whether the name ends in an unescaped "."; throws on a malformed escape.
bool endsWithDot(const char* name);

}  // namespace zeroconf
