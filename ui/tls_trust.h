// Trusting the extra certificate authorities of KIVO_CA_FILE in the web view,
// as the plug-ins' own connections do.
#pragma once

#include <gio/gio.h>

#include <string>

namespace kivo::ui {

// Whether `certificate` (and the chain it carries), presented by the server
// of `uri`, is valid now, chains up to a CA in the PEM file `caFile` and names
// that server (host name or IP address). False for anything else, and for
// an empty `caFile`; also for a file that anyone but the user or root may
// write or replace (kivo::OpenTrustedFile), after a line on standard error.
bool CertificateTrustedByCaFile(GTlsCertificate* certificate, const std::string& uri,
                                const std::string& caFile);

// The host of `uri`, lower case; empty when it has none.
std::string UriHost(const std::string& uri);

}  // namespace kivo::ui
