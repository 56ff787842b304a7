// The upload run both destinations share: the progress window, each file in
// list order until the first failure or a cancel, and one final message. A
// destination supplies how one file is uploaded and how a failure reads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kivo/plugin_api.h"

class CProgressDlgDirector;

namespace KivoPlugin {

class IUploadDestination {
public:
    // Uploads file `index`; runs on the run's worker thread.
    virtual bool UploadOne(std::size_t index) = 0;
    // The reason of a failed run, after the uploads ended.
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

// `files` is the run's own list; it stays as it is for the whole run.
void RunUploads(const std::vector<FileList>& files, CProgressDlgDirector& director,
                const UploadRunOptions& options, IUploadDestination& destination);

// Shows a message in the kit's message dialog without owner window and waits
// for it, whichever thread asks; its end code.
int ShowMessage(const std::u16string& text, unsigned type);

// "<service name> : <text>"
std::u16string Titled(const std::u16string& text);

// String 129 with the file's number and the number of files.
std::u16string ProgressText(std::size_t fileNumber, std::size_t fileCount);

// Message types of the message dialog.
constexpr unsigned kErrorMessage = 16;
constexpr unsigned kInformationMessage = 48;

}  // namespace KivoPlugin
