#include "destination_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "common_ui.h"
#include "generalfns.h"
#include "host_thread.h"
#include "module_values.h"
#include "resource_ids.h"

namespace KivoPlugin {
namespace {

namespace ids = kivo::res::ids;
using kivo::ui::MB_ICONERROR;
using kivo::ui::MB_ICONINFORMATION;

// Whether the file is a regular file, the only kind either destination
// uploads, that opens for reading. Nothing else is opened: opening a device
// or a FIFO may act or wait.
bool OpensForReading(const std::u16string& path) {
    const std::string native = generalfns::Utf16ToPath(path);
    struct stat st {};
    if (stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    const int fd = open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

}  // namespace

std::u16string Titled(const std::u16string& text) {
    return LoadModuleStringOrEmpty(ids::kServiceName) + u" : " + text;
}

std::u16string ProgressText(std::size_t fileNumber, std::size_t fileCount) {
    std::string format =
        generalfns::Utf16ToUtf8(LoadModuleStringOrEmpty(ids::kUploadingFileOfFiles));
    char text[512];
    std::snprintf(text, sizeof text, format.c_str(), static_cast<int>(fileNumber),
                  static_cast<int>(fileCount));
    return generalfns::Utf8ToUtf16(text);
}

std::u16string UnreadableFileText(const std::u16string& fileName) {
    std::u16string text = LoadModuleStringOrEmpty(ids::kFileUnreadable);
    if (const std::size_t at = text.find(u"%s"); at != std::u16string::npos) {
        text.replace(at, 2, fileName);
    }
    return text;
}

AfterRun RunUploads(const std::vector<FileList>& files, IRunDisplay& display,
                    const UploadRunOptions& options, IUploadDestination& destination) {
    const std::size_t n = files.size();
    const bool window = !options.frontPanel;
    std::size_t uploaded = 0;
    std::optional<std::size_t> unreadable;  // the file that could not be read
    auto uploadAll = [&] {
        if (window) {
            display.Begin(options.parent);
            display.Marquee(true);
        }
        for (std::size_t i = 0; !options.skipUploads && i < n; ++i) {
            if (window) {
                if (display.Cancelled()) {
                    destination.OnCancelled();
                    break;
                }
                display.Marquee(false);
                display.Text(ProgressText(i + 1, n));
            }
            display.Percentage(static_cast<int>((100 * (i + 1)) / n));
            // Checked here rather than left to the component, so that no
            // upload is begun for a file that is not there to be sent.
            const UploadResult result = OpensForReading(files[i].wsFilePath)
                                            ? destination.UploadOne(i)
                                            : UploadResult::FileUnreadable;
            if (result != UploadResult::Uploaded) {
                if (result == UploadResult::FileUnreadable) {
                    unreadable = i;
                }
                break;
            }
            ++uploaded;
        }
        if (window) {
            display.End();
        }
    };
    if (window) {
        kivo::ui::RunOnWorkerWhileDispatching(uploadAll);
    } else {
        uploadAll();  // no window to keep alive: the host's thread does the work
    }

    if (uploaded == n) {
        display.Message(Titled(LoadModuleStringOrEmpty(ids::kAllUploaded)), MB_ICONINFORMATION);
    } else {
        const std::u16string reason = unreadable ? UnreadableFileText(files[*unreadable].wsFileName)
                                                 : destination.GenerateErrorMessage();
        // A failure without a reason of its own is said in the first line alone.
        const std::u16string failed = Titled(LoadModuleStringOrEmpty(ids::kUploadFailed));
        display.Message(reason.empty() ? failed : failed + u"\n" + reason, MB_ICONERROR);
    }
    return AfterRun::DropTakenFiles;
}

AfterRun RunDestination(const std::vector<FileList>& files, IRunDisplay& display,
                        const UploadRunOptions& options, IDestinationFlow& flow,
                        AfterRun afterRefusedSignIn, std::uint16_t language) {
    p_gCommonUI = Zenta::CCommonUIFactory::Create(language);
    if (!flow.HasToken()) {
        switch (flow.SignInForRun()) {
            case SignInOutcome::SignedIn:
                break;
            case SignInOutcome::NotSignedIn:
                return afterRefusedSignIn;
            case SignInOutcome::PageFailed:
                return AfterRun::KeepFiles;
        }
    }
    UploadRunOptions run = options;
    run.skipUploads = !flow.HasToken();
    return RunUploads(files, display, run, flow);
}

bool SignInCanStart(std::uint16_t language) {
    p_gCommonUI = Zenta::CCommonUIFactory::Create(language);
    if (generalfns::CheckConnectionStatus() == 0) {
        ShowMessage(Titled(LoadModuleStringOrEmpty(ids::kNetworkFailed)), MB_ICONERROR);
        return false;
    }
    return true;
}

}  // namespace KivoPlugin
