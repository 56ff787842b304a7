#include "trusted_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kivo {
namespace {

bool UserOrRoot(uid_t owner, uid_t user) {
    return owner == user || owner == 0;
}

std::string Mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why the step at `path` is not safe; empty when it is.
std::string Problem(const TrustedPathStep& step, const std::string& path, uid_t user) {
    const std::string what = step.folder ? "the folder " + path + " above it" : "it";
    switch (CheckTrustedPathStep(step, user)) {
        case TrustedPathCheck::Safe:
            return {};
        case TrustedPathCheck::AnotherUsers:
            return what + " belongs to another user (uid " + std::to_string(step.owner) + ")";
        case TrustedPathCheck::OpenToOthers:
            return what +
                   (step.folder ? " may be written by others"
                                : " may be written by others than its owner") +
                   " (mode " + Mode(step.mode) + ")";
    }
    return "it cannot be checked";
}

std::string OpenProblem(int error) {
    return error == ENOENT || error == ENOTDIR ? std::string("it is missing")
                                               : std::strerror(error);
}

// The names of an absolute path without links, "." or "..".
std::vector<std::string> Names(const std::string& resolved) {
    std::vector<std::string> names;
    std::size_t start = 1;
    while (start < resolved.size()) {
        std::size_t slash = resolved.find('/', start);
        if (slash == std::string::npos) {
            slash = resolved.size();
        }
        if (slash > start) {
            names.push_back(resolved.substr(start, slash - start));
        }
        start = slash + 1;
    }
    return names;
}

}  // namespace

TrustedPathCheck CheckTrustedPathStep(const TrustedPathStep& step, uid_t user) {
    if (!UserOrRoot(step.owner, user)) {
        return TrustedPathCheck::AnotherUsers;
    }
    if ((step.mode & (S_IWGRP | S_IWOTH)) == 0) {
        return TrustedPathCheck::Safe;
    }
    // /tmp and its like: others may add their own entries, but not replace
    // one that is neither theirs nor the folder's owner's.
    const bool sticky = (step.mode & S_ISVTX) != 0;
    return step.folder && sticky && UserOrRoot(step.heldOwner, user)
               ? TrustedPathCheck::Safe
               : TrustedPathCheck::OpenToOthers;
}

FileDescriptor OpenTrustedFile(const std::string& path, std::string& why) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (real == nullptr) {
        why = OpenProblem(errno);
        return FileDescriptor();
    }
    const std::string resolved = real.get();
    const std::vector<std::string> names = Names(resolved);
    const uid_t user = geteuid();
    // Folders are opened only to look at and to open the next step in: no
    // right to list them is needed.
    FileDescriptor at(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat folder {};
    if (at.Get() < 0 || fstat(at.Get(), &folder) != 0) {
        why = OpenProblem(errno);
        return FileDescriptor();
    }
    std::string folderPath = "/";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        // Without waiting: a FIFO in the file's place would wait for a writer.
        FileDescriptor next(openat(at.Get(), names[i].c_str(),
                                   last ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                                        : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (next.Get() < 0 || fstat(next.Get(), &st) != 0) {
            // A link or a file where a folder was a moment ago: changed meanwhile.
            why = errno == ELOOP || errno == ENOTDIR ? "it changed while it was checked"
                                                     : OpenProblem(errno);
            return FileDescriptor();
        }
        why = Problem({folder.st_uid, folder.st_mode, true, st.st_uid}, folderPath, user);
        if (!why.empty()) {
            return FileDescriptor();
        }
        if (last) {
            if (!S_ISREG(st.st_mode)) {
                why = "it is not a regular file";
                return FileDescriptor();
            }
            why = Problem({st.st_uid, st.st_mode, false, 0}, resolved, user);
            if (!why.empty()) {
                return FileDescriptor();
            }
            return next;
        }
        folderPath += (i == 0 ? "" : "/") + names[i];
        folder = st;
        at = std::move(next);
    }
    why = "it is not a regular file";  // the root folder itself
    return FileDescriptor();
}

}  // namespace kivo
