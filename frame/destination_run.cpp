/*
 * Uploads a list of files in order and closes with one message. The loop runs on a worker under a
 * progress window, or directly on the calling thread for a front panel run, and stops at the first
 * failure or cancel. The count of finished uploads, compared with the list's size afterwards,
 * picks the message.
 */
#include "destination_run.h"

#include <cstdio>

#include "generalfns.h"
#include "host_thread.h"
#include "lumo_message_dlg.h"
#include "module_values.h"
#include "progress_dlg.h"

namespace KivoPlugin {

std::u16string Titled(const std::u16string& text) {
    return LoadModuleStringOrEmpty(101) + u" : " + text;
}

std::u16string ProgressText(std::size_t fileNumber, std::size_t fileCount) {
    std::string format = generalfns::Utf16ToUtf8(LoadModuleStringOrEmpty(129));
    char text[512];
    // The format's conversions must take two ints, file number first; text beyond 511 bytes is cut
    // off.
    std::snprintf(text, sizeof text, format.c_str(), static_cast<int>(fileNumber),
                  static_cast<int>(fileCount));
    return generalfns::Utf8ToUtf16(text);
}

int ShowMessage(const std::u16string& text, unsigned type) {
    return kivo::ui::RunOnHostThread([&] {
        CLumoMessageDlg dialog(text, type);
        return dialog.DoModal();
    });
}

void RunUploads(const std::vector<FileList>& files, CProgressDlgDirector& director,
                const UploadRunOptions& options, IUploadDestination& destination) {
    const std::size_t n = files.size();
    std::size_t uploaded = 0;
    auto uploadAll = [&] {
        if (!options.frontPanel) {
            director.BeginProgress(options.parent);
            director.SetMarquee(true);
        }
        for (std::size_t i = 0; !options.skipUploads && i < n; ++i) {
            if (!options.frontPanel) {
                if (director.IsCancelled()) {
                    destination.OnCancelled();
                    break;
                }
                director.SetMarquee(false);
            }
            std::u16string text = ProgressText(i + 1, n);
            if (!options.frontPanel) {
                director.SetMessage(text);
            }
            // Set before the upload, so with three files it reads 33, 66 and 100 while each is
            // under way.
            g_TimerPos = static_cast<int>((100 * (i + 1)) / n);
            if (!destination.UploadOne(i)) {
                break;
            }
            ++uploaded;
        }
        if (!options.frontPanel) {
            director.EndProgress();
        }
    };
    if (options.frontPanel) {
        uploadAll();  // no window to keep alive: the host's thread does the work
    } else {
        // uploadAll refers to this function's locals and uploaded is read next, so this call may
        // return only once the worker is done.
        kivo::ui::RunOnWorkerWhileDispatching(uploadAll);
    }

    // An empty list counts as complete (0 == 0); a run cancelled or skipped with files left takes
    // the error branch.
    if (uploaded == n) {
        ShowMessage(Titled(LoadModuleStringOrEmpty(115)), kInformationMessage);
    } else {
        std::u16string reason = destination.GenerateErrorMessage();
        ShowMessage(Titled(LoadModuleStringOrEmpty(107)) + u"\n" + reason, kErrorMessage);
    }
}

}  // namespace KivoPlugin
