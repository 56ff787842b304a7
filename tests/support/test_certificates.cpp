/*
 * Runs the certificate tool as a child process under a file lock and hands out the paths of the
 * three files. The work happens once per process, on the first request.
 */
#include "test_certificates.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace kivo::test {
namespace {

TestCertificates MakeCertificates() {
    const std::string dir = KIVO_TEST_CERT_DIR;
    std::filesystem::create_directories(dir);
    // Several test programs run at once; one makes the files while the others wait.
    int lock = open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        throw std::runtime_error("cannot lock " + dir);
    }
    const char* argv[] = {KIVO_MAKE_TEST_CERTS, dir.c_str(), nullptr};
    pid_t pid = 0;
    int status = -1;
    int rc = posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ);
    if (rc == 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The child has been waited for by now, so the next program to get the lock finds the tool
    // finished.
    close(lock);  // releases the lock
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(std::string(KIVO_MAKE_TEST_CERTS) + " failed for " + dir);
    }
    return {dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
}

}  // namespace

const TestCertificates& TestCerts() {
    // Threads that arrive together wait for one initialisation. If it throws, the next call tries
    // again.
    static const TestCertificates certs = MakeCertificates();
    return certs;
}

}  // namespace kivo::test
