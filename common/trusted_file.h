// Opening a file the plug-ins trust what it says (the extra certificate
// authorities of KIVO_CA_FILE): only when nobody but the user, or root, can
// have written it or can put another file in its place. A link is followed:
// what is checked is the file it leads to and every folder above that file,
// each opened inside the one checked before it, so nothing swapped in
// meanwhile is followed. The file is then read through that descriptor.
#pragma once

#include <sys/types.h>

#include <string>

#include "file_descriptor.h"

namespace kivo {

// One step of the way to such a file: a folder on its path, or the file.
struct TrustedPathStep {
    uid_t owner = 0;
    mode_t mode = 0;  // st_mode
    bool folder = false;
    // For a folder: the owner of what it holds on the way (the next folder,
    // or the file). A sticky folder lets nobody but that owner, its own
    // owner and root rename or remove it.
    uid_t heldOwner = 0;
};

enum class TrustedPathCheck {
    Safe,
    AnotherUsers,  // neither the user's nor root's
    OpenToOthers,  // its group or others may write it (a folder: and so replace what it holds)
};

// What `step` is to `user`: the user's or root's, and, for the file, written
// by its owner alone; for a folder, written by its owner alone, or sticky
// with what it holds on the way the user's or root's.
TrustedPathCheck CheckTrustedPathStep(const TrustedPathStep& step, uid_t user);

// The file at `path`, open for reading, when it is a regular file and every
// step to it is Safe for this process's user; else no descriptor, and `why`
// says what is wrong ("it is missing", "others than its owner may write it
// (mode 0666)", "the folder /tmp/x above it may be written by others (mode
// 0777)", ...).
FileDescriptor OpenTrustedFile(const std::string& path, std::string& why);

}  // namespace kivo
