// The throwaway CA and the server certificate (for 127.0.0.1 and localhost)
// that the local test servers use, made by tools/make-test-certs in the build
// folder and shared by every test program of the build.
#pragma once

#include <string>

namespace kivo::test {

struct TestCertificates {
    std::string caFile;    // PEM, what clients trust (KIVO_CA_FILE)
    std::string certFile;  // server certificate, PEM
    std::string keyFile;   // its key, PEM
};

// Made (or renewed when about to expire) on first use in a process; test
// programs running side by side take turns. Throws std::runtime_error when the
// certificates cannot be made.
const TestCertificates& TestCerts();

}  // namespace kivo::test
