// The run both destinations share: the sign-in when nobody is signed in, then
// the progress window, each file in list order until the first failure or a
// cancel, and one final message. A destination supplies whether it holds a
// token, its sign-in, how one file is uploaded and how a failure reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_list.h"
#include "kivo/plugin_api.h"
#include "run_display.h"
#include "source_file.h"

namespace KivoPlugin {

enum class UploadResult {
    Uploaded,
    Failed,          // the destination's GenerateErrorMessage says why
    FileUnreadable,  // the file could not be read, or changed while it was sent: the run names it
    Cancelled,       // the user cancelled while it was sent; nothing of it is stored
};

// What a destination tells the run of the file it sends, and asks of it;
// from whichever thread sends it.
class IUploadProgress {
public:
    // The file's bytes sent so far; all of them only once the last has gone.
    virtual void Sent(std::uint64_t bytes) = 0;
    // The user, or the host, cancelled: stop the file under way.
    virtual bool Cancelled() = 0;

protected:
    ~IUploadProgress() = default;
};

class IUploadDestination {
public:
    // Uploads file `index`, opened as `file`, read through it alone; runs on
    // the run's worker thread.
    virtual UploadResult UploadOne(std::size_t index, const kivo::SourceFile& file,
                                   IUploadProgress& progress) = 0;
    // The reason of a run whose upload failed, after the uploads ended;
    // empty when the failure has no reason of its own to give.
    virtual std::u16string GenerateErrorMessage() = 0;
    // The user cancelled before file `index`.
    virtual void OnCancelled() = 0;
    // Before the first file, on the run's worker thread: what a destination
    // asks once for all the run's files (none by default). `progress` is
    // only asked whether the run was cancelled.
    virtual void BeforeUploads(const std::vector<FileList>& files, IUploadProgress& progress) {
        (void)files;
        (void)progress;
    }

protected:
    ~IUploadDestination() = default;
};

enum class SignInOutcome {
    SignedIn,     // the user signed in (a token may still have been refused)
    NotSignedIn,  // the user refused or closed it
    Failed,       // given up, with a message that says why
    PageFailed,   // the sign-in page could not be shown: not the user's doing
    NoWindow,     // no window could open
};

// What a destination adds for a whole run.
class IDestinationFlow : public IUploadDestination {
public:
    virtual bool HasToken() = 0;
    // The sign-in of a run that finds no token: windows, token requests and
    // their messages.
    virtual SignInOutcome SignInForRun() = 0;

protected:
    ~IDestinationFlow() = default;
};

struct UploadRunOptions {
    WindowHandle parent = 0;   // the host window that owns the progress window
    bool frontPanel = false;   // no progress window: only the host cancels
    bool skipUploads = false;  // not signed in after all: straight to the message
};

// `files` is the run's own list; it stays as it is for the whole run. Each
// file is opened once, when its turn comes, and handed to the destination
// open; one that does not open for reading, or is not a regular file, ends
// the run where its upload would be, and the message names it. The progress
// window follows the bytes sent of all the files. Called on the host's
// thread: the uploads go to a worker while the host's thread dispatches,
// under the progress window or without it. While they go, the host may
// cancel them (KivoCancelOperations): as the user's Cancel, and the final
// message then goes to standard error, not waited for. The run is done with
// every file of its list, tried or not.
RunEnd RunUploads(const std::vector<FileList>& files, IRunDisplay& display,
                  const UploadRunOptions& options, IUploadDestination& destination);

// A whole run on the host's thread: the metrics of `language`; nothing at
// all when no window can open; nothing sent, and the failure message, when
// the extra trusted certificates (KIVO_CA_FILE) cannot be used, a file
// others may write among them (the files stay); every file checked (there, a regular file,
// readable), the first that is not ending the run at once with the message
// that names it; a sign-in when `flow` holds no token; then the uploads
// (straight to the message when the sign-in gave no token after all). After
// a sign-in that did not go through the files stay for the next run, or, if
// the user refused or closed it or it gave up, as `afterRefusedSignIn` says;
// no message is shown then but the sign-in's own.
RunEnd RunDestination(const std::vector<FileList>& files, IRunDisplay& display,
                      const UploadRunOptions& options, IDestinationFlow& flow,
                      AfterRun afterRefusedSignIn, std::uint16_t language);

// What every sign-in begins with: the metrics of `language`, whether a
// window can open, the extra trusted certificates and the connectivity
// check. Nothing when the sign-in may go on; NoWindow, or Failed after its
// message when the certificates cannot be used or there is no network.
std::optional<KivoOperationOutcome> SignInCannotStart(std::uint16_t language);

// The run's outcome of a sign-in that did not go through.
KivoOperationOutcome OutcomeOf(SignInOutcome signIn);

// "<service name> : <text>"
std::u16string Titled(const std::u16string& text);

// String kUploadingFileOfFiles with the file's number and the number of files.
std::u16string ProgressText(std::size_t fileNumber, std::size_t fileCount);

// String kFileUnreadable with the file's name in it, taken as it is: a name may hold '%'.
std::u16string UnreadableFileText(const std::u16string& fileName);

}  // namespace KivoPlugin
