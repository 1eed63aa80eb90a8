// Hosts in the URL standard's serialised form, as the strict URL reader
// accepts them.
#pragma once

#include <string_view>

namespace plenovar::platform {

// A host of a special URL (http, https, ws, wss, ftp): a dotted-quad IPv4
// address, a bracketed IPv6 address, or an ASCII domain in lower case whose
// punycode labels are ones the reader checks (url_punycode.h). A domain
// whose last label is a number must be an IPv4 address in its serialised
// form.
bool is_serialised_special_host(std::string_view host);

// A host of a URL with another scheme ("plenovar://localhost"): printable
// ASCII but the standard's forbidden host code points ("%" included, as
// the standard keeps it), or a bracketed IPv6 address.
bool is_serialised_opaque_host(std::string_view host);

}  // namespace plenovar::platform
