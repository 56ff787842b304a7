/*
 * Checks a server's certificate against a file of extra authorities, and extracts the host from an
 * address. The check needs a readable file, a parsable address and a clean verification, in that
 * order; failure at any stage frees what was acquired so far and answers false.
 */
#include "tls_trust.h"

#include <cstdlib>

namespace kivo::ui {

bool CertificateTrustedByCaFile(GTlsCertificate* certificate, const std::string& uri,
                                const std::string& caFile) {
    if (certificate == nullptr || caFile.empty() || uri.rfind("https://", 0) != 0) {
        return false;
    }
    GError* error = nullptr;
    // GIO takes only an absolute anchor file; the setting may be relative to
    // the host's working folder, as it is for the plug-ins' own requests.
    char* absolute = realpath(caFile.c_str(), nullptr);
    // If realpath fails, the path goes in as given and GIO reports the error.
    GTlsDatabase* database =
        g_tls_file_database_new(absolute != nullptr ? absolute : caFile.c_str(), &error);
    free(absolute);
    if (database == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // The identity the certificate must match; 443 applies only when the address names no port.
    GSocketConnectable* identity = g_network_address_parse_uri(uri.c_str(), 443, &error);
    if (identity == nullptr) {
        g_clear_error(&error);
        g_object_unref(database);
        return false;
    }
    const GTlsCertificateFlags flags = g_tls_database_verify_chain(
        database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity, nullptr,
        G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    const bool trusted = error == nullptr && flags == 0;
    g_clear_error(&error);
    g_object_unref(identity);
    g_object_unref(database);
    return trusted;
}

std::string UriHost(const std::string& uri) {
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) {
        return {};
    }
    std::string host;
    // An address such as "mailto:a" parses but has no host, which leaves the result empty.
    if (const char* h = g_uri_get_host(parsed)) {
        gchar* lower = g_ascii_strdown(h, -1);
        host = lower;
        g_free(lower);
    }
    g_uri_unref(parsed);
    return host;
}

}  // namespace kivo::ui
