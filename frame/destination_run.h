// The upload run both destinations share: the progress window, each file in
// list order until the first failure or a cancel, and one final message. A
// destination supplies how one file is uploaded and how a failure reads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "file_list.h"
#include "kivo/plugin_api.h"
#include "run_display.h"

namespace KivoPlugin {

enum class UploadResult {
    Uploaded,
    Failed,          // the destination's GenerateErrorMessage says why
    FileUnreadable,  // the file could not be read: the run names it
};

class IUploadDestination {
public:
    // Uploads file `index`; runs on the run's worker thread, or on the host's
    // without a progress window.
    virtual UploadResult UploadOne(std::size_t index) = 0;
    // The reason of a run whose upload failed, after the uploads ended.
    virtual std::u16string GenerateErrorMessage() = 0;
    // The user cancelled before file `index`.
    virtual void OnCancelled() = 0;

protected:
    ~IUploadDestination() = default;
};

struct UploadRunOptions {
    WindowHandle parent = 0;   // the host window that owns the progress window
    bool frontPanel = false;   // no progress window, no cancel
    bool skipUploads = false;  // not signed in after all: straight to the message
};

// `files` is the run's own list; it stays as it is for the whole run. A file
// that does not open for reading ends the run where its upload would be, and
// the message names it. Called on the host's thread: under the progress
// window the uploads go to a worker while the host's thread dispatches. The
// run is done with every file of its list, tried or not.
AfterRun RunUploads(const std::vector<FileList>& files, IRunDisplay& display,
                    const UploadRunOptions& options, IUploadDestination& destination);

// "<service name> : <text>"
std::u16string Titled(const std::u16string& text);

// String 129 with the file's number and the number of files.
std::u16string ProgressText(std::size_t fileNumber, std::size_t fileCount);

// String 140 with the file's name in it, taken as it is: a name may hold '%'.
std::u16string UnreadableFileText(const std::u16string& fileName);

}  // namespace KivoPlugin
