// A minimal outside component: one entry point the tests can call, and a
// record of having been loaded at all (for the tests that plant it where it
// must not be found).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int KivoTestComponentAnswer() {
    return 42;
}

__attribute__((constructor)) static void RecordLoad() {
    if (const char* marker = std::getenv("KIVO_TEST_COMPONENT_MARKER")) {
        int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
        }
    }
}
