// Runs a stand-in program as users do and talks to it over TLS with libcurl.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_certificates.h"

namespace kivo::standin::test {

// The test servers' certificates (tests/support), which the stand-ins serve too.
inline const ::kivo::test::TestCertificates& TestCertificates() {
    return ::kivo::test::TestCerts();
}

// A fresh, empty folder that is removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

class StandinProcess {
public:
    // Starts KIVO_BIN_DIR/program --port 0 --cert … --key … args… and waits
    // for its "listening https://127.0.0.1:PORT" line.
    StandinProcess(const std::string& program, const std::vector<std::string>& args);
    ~StandinProcess();

    bool Running() const { return port_ != 0; }
    const std::string& Error() const { return error_; }
    uint16_t Port() const { return port_; }
    std::string Origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    pid_t Pid() const { return pid_; }
    std::chrono::duration<double> StartupTime() const { return startup_; }
    const std::string& ListeningLine() const { return line_; }

    // SIGTERM, then the exit status (-1 when it had to be killed).
    int Stop();
    // Peak resident memory so far, in bytes.
    uint64_t PeakMemory() const;
    // Local addresses of the process's listening TCP sockets ("127.0.0.1:PORT").
    std::vector<std::string> ListeningAddresses() const;

private:
    pid_t pid_ = -1;
    int output_ = -1;
    uint16_t port_ = 0;
    std::string line_;
    std::string error_;
    std::chrono::duration<double> startup_{};
};

// A test of one stand-in program, started with a storage folder of its own.
class StandinTest : public ::testing::Test {
protected:
    explicit StandinTest(std::string program) : program_(std::move(program)) {}

    // Starts the program with --storage and these options.
    void Start(std::vector<std::string> options = {"--auto-approve"});
    // It started within 500 ms, said so in its first line and listens on
    // 127.0.0.1 only; SIGTERM ends it with status 0.
    void ExpectQuickLoopbackStartAndCleanStop();

    TempFolder storage_;
    std::unique_ptr<StandinProcess> standin_;
    std::string origin_;

private:
    std::string program_;
};

struct HttpReply {
    long status = 0;   // 0 when no status line arrived
    int curlCode = 0;  // CURLE_OK = 0
    std::string body;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string Header(const std::string& lowerName) const;
};

struct HttpCall {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::optional<std::string> body;
    // The client gives up (CURLE_WRITE_ERROR) once the reply body grows past this.
    size_t bodyLimit = SIZE_MAX;
};

// One request without following redirects, trusting only the test CA.
HttpReply Send(const HttpCall& call);
HttpReply Get(const std::string& url, const std::vector<std::string>& headers = {});

// A multipart/form-data body with the parts in the given order.
struct FormPart {
    std::string name;
    std::optional<std::string> filename;
    std::string content;
};
std::string MultipartBody(const std::string& boundary, const std::vector<FormPart>& parts);

// The query parameters of a URL, percent-decoded, in order.
std::vector<std::pair<std::string, std::string>> QueryOf(const std::string& url);
std::string ValueOf(const std::vector<std::pair<std::string, std::string>>& pairs,
                    const std::string& name);

std::string ReadFile(const std::string& path);

// Writes `content` as folder/name; the file's path.
std::string WriteFile(const TempFolder& folder, const std::string& name,
                      const std::string& content);

// A stand-in that consents on its own, with a storage folder of its own, as
// the clients' tests run them.
struct RunningStandin {
    RunningStandin(const std::string& program, const std::vector<std::string>& options);
    std::string Host() const { return "127.0.0.1:" + std::to_string(process.Port()); }

    TempFolder storage;
    StandinProcess process;

private:
    std::vector<std::string> Args(const std::vector<std::string>& extra) const;
};

}  // namespace kivo::standin::test
