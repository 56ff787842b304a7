/*
 * Checks a server certificate against the authorities in one PEM file, and extracts hosts from
 * addresses. The check opens the file, builds a GIO database from that open descriptor and
 * verifies the chain for the server named in the address. Each step that fails ends in false,
 * after releasing what was made before it.
 */
#include "tls_trust.h"

#include <cstdio>
#include <string>

#include "http_policy.h"
#include "trusted_file.h"

namespace kivo::ui {

bool CertificateTrustedByCaFile(GTlsCertificate* certificate, const std::string& uri,
                                const std::string& caFile) {
    if (certificate == nullptr || caFile.empty() || uri.rfind("https://", 0) != 0) {
        return false;
    }
    std::string why;
    // Must stay open until the database is made, since the /proc name below leads to the file only
    // while the descriptor lives.
    const kivo::FileDescriptor fd = kivo::OpenTrustedFile(caFile, why);
    if (fd.Get() < 0) {
        std::fprintf(stderr, "kivo: %s\n", kivo::net::RefusedCaFileText(caFile, why).c_str());
        return false;
    }
    // GIO reads its anchors by name, when the database is made: the name of
    // the descriptor checked is the file checked, whatever becomes of the
    // path meanwhile.
    const std::string checked = "/proc/self/fd/" + std::to_string(fd.Get());
    GError* error = nullptr;
    GTlsDatabase* database = g_tls_file_database_new(checked.c_str(), &error);
    if (database == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GSocketConnectable* identity = g_network_address_parse_uri(uri.c_str(), 443, &error);
    if (identity == nullptr) {
        g_clear_error(&error);
        g_object_unref(database);
        return false;
    }
    const GTlsCertificateFlags flags = g_tls_database_verify_chain(
        database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity, nullptr,
        G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    // Flags of zero mean no fault was found in the chain; an error means the check itself failed,
    // so both are tested.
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
    if (const char* h = g_uri_get_host(parsed)) {
        gchar* lower = g_ascii_strdown(h, -1);
        host = lower;
        g_free(lower);
    }
    g_uri_unref(parsed);
    return host;
}

}  // namespace kivo::ui
