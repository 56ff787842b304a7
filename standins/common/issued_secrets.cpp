/*
 * Appends each noted secret to one file shared by the whole process; a mutex guards the path and
 * keeps lines whole, and nothing is written while the path is empty.
 */
#include "issued_secrets.h"

#include <fstream>
#include <mutex>

namespace kivo::standin {
namespace {

struct Record {
    std::mutex mutex;
    std::string path;
};

Record& TheRecord() {
    static Record record;
    return record;
}

}  // namespace

void SetIssuedSecretsFile(std::string path) {
    Record& record = TheRecord();
    std::lock_guard lock(record.mutex);
    record.path = std::move(path);
}

void NoteIssuedSecret(std::string_view secret) {
    Record& record = TheRecord();
    std::lock_guard lock(record.mutex);
    if (record.path.empty() || secret.empty()) {
        return;
    }
    // The temporary stream closes at once, so the line is written out before the lock is released.
    std::ofstream(record.path, std::ios::app) << secret << '\n';
}

}  // namespace kivo::standin
