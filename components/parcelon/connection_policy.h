#pragma once

#include <curl/curl.h>

#include <string>

#include "transfer.h"

namespace parcelon {

// TLS, proxy and time-outs as every request of the plug-ins has them.
void ApplyConnectionPolicy(CURL* curl, const std::string& url, const TransportOptions& options);

}  // namespace parcelon
