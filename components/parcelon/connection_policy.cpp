/*
 * Sets the TLS, certificate and time-out options on a curl handle the caller owns.
 */
#include "connection_policy.h"

namespace parcelon {

// Stop-gap until the shared HTTP policy lands in common/.
void ApplyConnectionPolicy(CURL* curl, const std::string&, const TransportOptions& options) {
    // This is the lowest version accepted, so TLS 1.3 can still be negotiated.
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connectTimeout);
    // Together with stallTimeout: at 30, a transfer averaging under 1 byte a second for 30 seconds
    // is aborted.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stallTimeout);
}

}  // namespace parcelon
