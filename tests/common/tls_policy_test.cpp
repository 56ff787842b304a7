// The shared connection policy on a bare libcurl handle, as the service
// transport and the upload component use it.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fstream>
#include <sstream>

#include "generalfns.h"
#include "http_policy.h"
#include "test_https_server.h"

namespace {

struct StoreSeen {
    int certificates = -1;
    bool testCa = false;
};

std::size_t Inspect(char*, std::size_t size, std::size_t count, void* data) {
    auto* seen = static_cast<std::pair<CURL*, StoreSeen>*>(data);
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(seen->first, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK &&
        info != nullptr && info->backend == CURLSSLBACKEND_OPENSSL && info->internals != nullptr) {
        X509_STORE* store =
            SSL_CTX_get_cert_store(SSL_get_SSL_CTX(static_cast<SSL*>(info->internals)));
        STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
        seen->second.certificates = 0;
        for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
            X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
            if (cert == nullptr) {
                continue;
            }
            ++seen->second.certificates;
            char name[256];
            X509_NAME_oneline(X509_get_subject_name(cert), name, sizeof name);
            seen->second.testCa = seen->second.testCa || std::string(name) == "/CN=Kivo test CA";
        }
    }
    return size * count;
}

int SystemBundleSize(CURL* curl) {
    char* path = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CAINFO, &path);
    std::ifstream file(path != nullptr ? path : "");
    std::stringstream text;
    text << file.rdbuf();
    int count = 0;
    for (std::size_t at = 0; (at = text.str().find("BEGIN CERTIFICATE", at)) != std::string::npos;
         ++at) {
        ++count;
    }
    return count;
}

}  // namespace

TEST(TlsPolicy, TrustsTheSystemStoreAndTheCaFile) {
    kivo::test::TestHttpServer server;
    kivo::test::CannedReply reply;
    reply.body = "x";
    server.Answer("/", reply);
    kivo::net::ConnectionOptions options;
    options.caFile = kivo::test::TestCerts().caFile;

    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    std::pair<CURL*, StoreSeen> seen{curl, {}};
    std::string url = server.Url("/");
    ASSERT_EQ(kivo::net::ApplyConnectionPolicy(curl, url, options), CURLE_OK);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Inspect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &seen);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    int system = SystemBundleSize(curl);
    curl_easy_cleanup(curl);

    EXPECT_TRUE(seen.second.testCa);
    // The extra CA comes on top of the system's, not instead of it.
    EXPECT_GE(seen.second.certificates, system + 1);
    if (system == 0) {
        GTEST_SKIP() << "no system CA bundle on this machine";
    }
}

TEST(TlsPolicy, OnlyHttpAndHttps) {
    kivo::net::ConnectionOptions options;
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    ASSERT_EQ(kivo::net::ApplyConnectionPolicy(curl, "file:///etc/hostname", options), CURLE_OK);
    curl_easy_setopt(curl, CURLOPT_URL, "file:///etc/hostname");
    EXPECT_EQ(curl_easy_perform(curl), CURLE_UNSUPPORTED_PROTOCOL);
    curl_easy_cleanup(curl);
}

TEST(TlsPolicy, UnreadableCaFileIsReported) {
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    EXPECT_EQ(kivo::net::ApplyTlsPolicy(curl, "/nonexistent/extra-ca.pem"),
              CURLE_SSL_CACERT_BADFILE);
    EXPECT_NE(generalfns::GetLastErrorText().find("/nonexistent/extra-ca.pem"), std::string::npos);
    curl_easy_cleanup(curl);
}
