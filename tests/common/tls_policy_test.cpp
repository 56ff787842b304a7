// The shared connection policy on a bare libcurl handle, as the service
// transport and the upload component use it.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "generalfns.h"
#include "http_policy.h"
#include "scratch_folder.h"
#include "test_https_server.h"

namespace {

// The first certificate of the system's bundle: one of the system's anchors.
std::unique_ptr<X509, decltype(&X509_free)> FirstSystemAnchor() {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    char* path = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_CAINFO, &path);
    std::unique_ptr<FILE, decltype(&fclose)> file(fopen(path != nullptr ? path : "", "r"), &fclose);
    X509* cert = file != nullptr ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr;
    return {cert, &X509_free};
}

bool Verifies(X509_STORE* store, X509* cert) {
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                        &X509_STORE_CTX_free);
    return X509_STORE_CTX_init(ctx.get(), store, cert, nullptr) == 1 &&
           X509_verify_cert(ctx.get()) == 1;
}

bool HoldsTestCa(X509_STORE* store) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        char name[256] = "";
        if (cert != nullptr) {
            X509_NAME_oneline(X509_get_subject_name(cert), name, sizeof name);
        }
        if (std::string(name) == "/CN=Kivo test CA") {
            return true;
        }
    }
    return false;
}

// What one connection's TLS verified against.
struct StoreSeen {
    CURL* curl;
    X509_STORE* store = nullptr;
    bool testCa = false;
    bool systemAnchor = false;
};

std::size_t Inspect(char*, std::size_t size, std::size_t count, void* data) {
    auto* seen = static_cast<StoreSeen*>(data);
    curl_tlssessioninfo* info = nullptr;
    if (seen->store == nullptr &&
        curl_easy_getinfo(seen->curl, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info != nullptr &&
        info->backend == CURLSSLBACKEND_OPENSSL && info->internals != nullptr) {
        seen->store = SSL_CTX_get_cert_store(SSL_get_SSL_CTX(static_cast<SSL*>(info->internals)));
        seen->testCa = HoldsTestCa(seen->store);
        auto anchor = FirstSystemAnchor();
        seen->systemAnchor = anchor != nullptr && Verifies(seen->store, anchor.get());
    }
    return size * count;
}

// One request on a fresh handle, the connection policy applied; the handle
// stays open (with its connection) while `seen` lives, so that two stores
// seen are never one address used twice.
StoreSeen Fetch(const std::string& url, const kivo::net::ConnectionOptions& options,
                std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>& handle) {
    handle.reset(curl_easy_init());
    StoreSeen seen{handle.get()};
    EXPECT_EQ(kivo::net::ApplyConnectionPolicy(seen.curl, url, options), CURLE_OK);
    curl_easy_setopt(seen.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(seen.curl, CURLOPT_WRITEFUNCTION, &Inspect);
    curl_easy_setopt(seen.curl, CURLOPT_WRITEDATA, &seen);
    EXPECT_EQ(curl_easy_perform(seen.curl), CURLE_OK);
    return seen;
}

}  // namespace

// The extra CA comes on top of the system's anchors, not instead of them, and
// every connection shares the one store made of both instead of reading the
// system's bundle again.
TEST(TlsPolicy, TrustsTheSystemStoreAndTheCaFileInOneSharedStore) {
    kivo::test::TestHttpServer server;
    kivo::test::CannedReply reply;
    reply.body = "x";
    server.Answer("/", reply);
    kivo::net::ConnectionOptions options;
    options.caFile = kivo::test::TestCerts().caFile;

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> one(nullptr, &curl_easy_cleanup);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> two(nullptr, &curl_easy_cleanup);
    const StoreSeen first = Fetch(server.Url("/"), options, one);
    const StoreSeen second = Fetch(server.Url("/"), options, two);
    EXPECT_TRUE(first.testCa);
    EXPECT_NE(first.store, nullptr);
    EXPECT_EQ(first.store, second.store);
    if (FirstSystemAnchor() == nullptr) {
        GTEST_SKIP() << "no system CA bundle on this machine";
    }
    EXPECT_TRUE(first.systemAnchor);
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

// A CA file that cannot be trusted takes no part in any connection, and the
// reason names the file; a copy only the user may write is taken.
TEST(TlsPolicy, CaFileThatCannotBeTrustedIsReported) {
    const kivo::test::ScratchFolder scratch("kivo-ca");
    const std::string& folder = scratch.Path();
    ASSERT_FALSE(folder.empty());
    auto copy = [&](const char* name, mode_t mode, bool empty) {
        const std::string path = folder + "/" + name;
        if (empty) {
            std::ofstream(path).flush();
        } else {
            std::filesystem::copy_file(kivo::test::TestCerts().caFile, path);
        }
        chmod(path.c_str(), mode);
        return path;
    };
    struct Case {
        const char* what;
        std::string path;
        const char* reason;  // empty: trusted
    };
    const Case cases[] = {
        {"missing", "/nonexistent/extra-ca.pem", "is not used: it is missing"},
        {"anyone may write it", copy("anyone.pem", 0666, false),
         "is not used: it may be written by others than its owner (mode 0666)"},
        {"its group may write it", copy("group.pem", 0620, false),
         "is not used: it may be written by others than its owner (mode 0620)"},
        {"no certificate in it", copy("empty.pem", 0644, true), "cannot be read"},
        {"only its owner may write it", copy("own.pem", 0644, false), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool trusted = *c.reason == '\0';
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 &curl_easy_cleanup);
        ASSERT_NE(curl, nullptr);
        EXPECT_EQ(kivo::net::ApplyTlsPolicy(curl.get(), c.path),
                  trusted ? CURLE_OK : CURLE_SSL_CACERT_BADFILE);
        const std::optional<std::string> problem = kivo::net::CaFileProblem(c.path);
        EXPECT_EQ(problem.has_value(), !trusted);
        if (problem) {
            EXPECT_NE(problem->find(c.path), std::string::npos) << *problem;
            EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;
        }
    }
}
