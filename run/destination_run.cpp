#include "destination_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

#include "cancel_request.h"
#include "common_ui.h"
#include "diagnostics.h"
#include "generalfns.h"
#include "host_thread.h"
#include "http_policy.h"
#include "module_values.h"
#include "resource_ids.h"
#include "settings.h"

namespace KivoPlugin {
namespace {

namespace ids = kivo::res::ids;
using kivo::ui::MB_ICONERROR;
using kivo::ui::MB_ICONINFORMATION;

// The size a file has now, for the progress of the whole run: 0 for one that
// is not there (the run stops at it anyway).
std::uint64_t SizeOf(const std::u16string& path) {
    struct stat st {};
    const std::string native = generalfns::Utf16ToPath(path);
    return stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode)
               ? static_cast<std::uint64_t>(st.st_size)
               : 0;
}

// The run's progress: the bytes of the files done and of the one under way,
// over the bytes of them all, as a percentage that reaches 100 only when the
// last file is through. Without any bytes, by the count of files.
class RunProgress final : public IUploadProgress {
public:
    RunProgress(const std::vector<FileList>& files, IRunDisplay& display, bool window,
                const std::atomic<bool>& hostCancelled)
        : m_display(display),
          m_window(window),
          m_hostCancelled(hostCancelled),
          m_count(files.size()) {
        for (const FileList& file : files) {
            m_sizes.push_back(SizeOf(file.wsFilePath));
            m_total += m_sizes.back();
        }
    }

    // File `index` is under way, opened with `size` bytes.
    void Begin(std::size_t index, std::uint64_t size) {
        std::lock_guard lock(m_mutex);
        m_index = index;
        m_total = m_total - m_sizes[index] + size;
        m_sizes[index] = size;
        m_current = 0;
        PublishLocked();
    }

    void Sent(std::uint64_t bytes) override {
        std::lock_guard lock(m_mutex);
        m_current = std::min(bytes, m_sizes[m_index]);
        PublishLocked();
    }

    bool Cancelled() override {
        return m_hostCancelled.load() || (m_window && m_display.Cancelled());
    }

    // File `index` went through: its bytes count as done.
    void Done() {
        std::lock_guard lock(m_mutex);
        m_done += m_sizes[m_index];
        m_current = 0;
        ++m_filesDone;
        PublishLocked();
    }

private:
    void PublishLocked() {
        int percent = m_total > 0   ? static_cast<int>((100 * (m_done + m_current)) / m_total)
                      : m_count > 0 ? static_cast<int>((100 * m_filesDone) / m_count)
                                    : 0;
        // 100 disables the window's Cancel and close glyph: only once the
        // last file is through. Until then a try of it may go again (after
        // a fault, a dropped link), or its reply is still awaited.
        if (m_filesDone < m_count) {
            percent = std::min(percent, 99);
        }
        if (percent != m_published) {
            m_published = percent;
            m_display.Percentage(percent);
        }
    }

    IRunDisplay& m_display;
    const bool m_window;
    const std::atomic<bool>& m_hostCancelled;
    const std::size_t m_count;
    std::mutex m_mutex;
    std::vector<std::uint64_t> m_sizes;
    std::uint64_t m_total = 0;
    std::uint64_t m_done = 0;
    std::uint64_t m_current = 0;
    std::size_t m_index = 0;
    std::size_t m_filesDone = 0;
    int m_published = -1;
};

// The name the destination goes by in a record for a support desk.
std::string ServiceName() {
    return generalfns::Utf16ToUtf8(LoadModuleStringOrEmpty(ids::kServiceName));
}

void RecordFileProblem(const char* call, const FileList& file, std::string problem) {
    kivo::diag::RecordFileProblem(
        {ServiceName(), call, generalfns::Utf16ToUtf8(file.wsFileName), std::move(problem)});
}

// The message of a run that ended at a file it could not read.
std::u16string UnreadableFileMessage(const FileList& file) {
    return Titled(LoadModuleStringOrEmpty(ids::kUploadFailed)) + u"\n" +
           UnreadableFileText(file.wsFileName);
}

// The first file of `files` that cannot be sent, after its record.
std::optional<std::size_t> FirstUnsendable(const std::vector<FileList>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string why;
        if (!kivo::SourceFile::Open(generalfns::Utf16ToPath(files[i].wsFilePath), why)) {
            RecordFileProblem("open file", files[i], why);
            return i;
        }
    }
    return std::nullopt;
}

// Extra trusted certificates (KIVO_CA_FILE) that cannot be used, a file
// others may write among them: no connection could be trusted as the user
// asked, so nothing is sent. Said on standard error and in a record.
bool TrustedCertificatesRefused() {
    const std::optional<std::string> problem = kivo::net::CaFileProblem(kivo::GetSettings().caFile);
    if (!problem) {
        return false;
    }
    std::fprintf(stderr, "kivo: %s; nothing is sent\n", problem->c_str());
    kivo::diag::RecordFailure({ServiceName(), "trusted certificates", 0, "", "", *problem});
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

RunEnd RunUploads(const std::vector<FileList>& files, IRunDisplay& display,
                  const UploadRunOptions& options, IUploadDestination& destination) {
    const std::size_t n = files.size();
    const bool window = !options.frontPanel;
    std::size_t uploaded = 0;
    bool cancelled = false;
    std::optional<std::size_t> unreadable;  // the file that could not be read
    // The host's cancel (KivoCancelOperations) presses Cancel as the user
    // would, and reaches the upload without a window as well.
    std::atomic<bool> hostCancelled{false};
    auto cancelByHost = [&] {
        hostCancelled = true;
        if (window) {
            display.PressCancel();
        }
    };
    auto uploadAll = [&] {
        if (window) {
            display.Begin(options.parent);
            display.Marquee(true);
        }
        RunProgress progress(files, display, window, hostCancelled);
        if (!options.skipUploads && n > 0) {
            destination.BeforeUploads(files, progress);
        }
        for (std::size_t i = 0; !options.skipUploads && i < n; ++i) {
            if (progress.Cancelled()) {
                destination.OnCancelled();
                cancelled = true;
                break;
            }
            if (window) {
                display.Marquee(false);
                display.Text(ProgressText(i + 1, n));
            }
            // Opened here, once, and read through that descriptor alone: the
            // file checked is the file sent, and nothing is begun for one
            // that is not there to be sent.
            std::string why;
            std::optional<kivo::SourceFile> file =
                kivo::SourceFile::Open(generalfns::Utf16ToPath(files[i].wsFilePath), why);
            UploadResult result = UploadResult::FileUnreadable;
            if (file) {
                progress.Begin(i, file->Size());
                result = destination.UploadOne(i, *file, progress);
                if (result == UploadResult::FileUnreadable) {
                    RecordFileProblem("read file", files[i],
                                      file->Unchanged() ? "it could not be read while it was sent"
                                                        : "it changed while it was sent");
                }
            } else {
                RecordFileProblem("open file", files[i], why);  // gone since the run began
            }
            if (result == UploadResult::Cancelled) {
                destination.OnCancelled();
                cancelled = true;
                break;
            }
            if (result != UploadResult::Uploaded) {
                if (result == UploadResult::FileUnreadable) {
                    unreadable = i;
                }
                break;
            }
            progress.Done();
            ++uploaded;
        }
        if (window) {
            display.End();
        }
    };
    {
        const CancelRegistration registration(cancelByHost);
        // With a window or without, the host's thread dispatches meanwhile:
        // its loop stays responsive, and its cancel can come.
        kivo::ui::RunOnWorkerWhileDispatching(uploadAll);
    }

    // A host that cancelled is ending: nobody waits to read the message.
    auto tell = [&](const std::u16string& text, unsigned type) {
        if (hostCancelled.load()) {
            display.Report(text);
        } else {
            display.Message(text, type);
        }
    };
    if (uploaded == n) {
        tell(Titled(LoadModuleStringOrEmpty(ids::kAllUploaded)), MB_ICONINFORMATION);
        return {AfterRun::DropTakenFiles, KivoOutcomeSucceeded};
    }
    if (unreadable) {
        tell(UnreadableFileMessage(files[*unreadable]), MB_ICONERROR);
        return {AfterRun::DropTakenFiles, KivoOutcomeFileUnsendable};
    }
    const std::u16string reason = destination.GenerateErrorMessage();
    // Without a reason the message says only that the upload failed.
    tell(Titled(LoadModuleStringOrEmpty(ids::kUploadFailed)) +
             (reason.empty() ? u"" : u"\n" + reason),
         MB_ICONERROR);
    return {AfterRun::DropTakenFiles, cancelled ? KivoOutcomeCancelled : KivoOutcomeFailed};
}

RunEnd RunDestination(const std::vector<FileList>& files, IRunDisplay& display,
                      const UploadRunOptions& options, IDestinationFlow& flow,
                      AfterRun afterRefusedSignIn, std::uint16_t language) {
    p_gCommonUI = Zenta::CCommonUIFactory::Create(language);
    if (!display.CanShow()) {
        return {AfterRun::KeepFiles, KivoOutcomeNoWindow};  // nothing was tried
    }
    if (TrustedCertificatesRefused()) {
        // As a run that could not reach the service; its files wait for one that can.
        display.Message(Titled(LoadModuleStringOrEmpty(ids::kUploadFailed)) + u"\n" +
                            LoadModuleStringOrEmpty(ids::kNetworkFailed),
                        MB_ICONERROR);
        return {AfterRun::KeepFiles, KivoOutcomeFailed};
    }
    // A file that cannot be sent is named before anyone signs in for it.
    if (const std::optional<std::size_t> unsendable = FirstUnsendable(files)) {
        display.Message(UnreadableFileMessage(files[*unsendable]), MB_ICONERROR);
        return {AfterRun::DropTakenFiles, KivoOutcomeFileUnsendable};
    }
    if (!flow.HasToken()) {
        switch (const SignInOutcome signIn = flow.SignInForRun()) {
            case SignInOutcome::SignedIn:
                break;
            case SignInOutcome::NotSignedIn:
            case SignInOutcome::Failed:
                return {afterRefusedSignIn, OutcomeOf(signIn)};
            case SignInOutcome::PageFailed:
            case SignInOutcome::NoWindow:
                return {AfterRun::KeepFiles, OutcomeOf(signIn)};
        }
    }
    UploadRunOptions run = options;
    run.skipUploads = !flow.HasToken();
    return RunUploads(files, display, run, flow);
}

KivoOperationOutcome OutcomeOf(SignInOutcome signIn) {
    switch (signIn) {
        case SignInOutcome::SignedIn:
            return KivoOutcomeSucceeded;
        case SignInOutcome::NotSignedIn:
            return KivoOutcomeSignInRefused;
        case SignInOutcome::NoWindow:
            return KivoOutcomeNoWindow;
        case SignInOutcome::Failed:
        case SignInOutcome::PageFailed:
            break;
    }
    return KivoOutcomeFailed;
}

std::optional<KivoOperationOutcome> SignInCannotStart(std::uint16_t language) {
    p_gCommonUI = Zenta::CCommonUIFactory::Create(language);
    if (!WindowsCanOpen()) {
        return KivoOutcomeNoWindow;
    }
    if (TrustedCertificatesRefused()) {
        ShowMessage(Titled(LoadModuleStringOrEmpty(ids::kNetworkFailed)), MB_ICONERROR);
        return KivoOutcomeFailed;
    }
    if (generalfns::CheckConnectionStatus() == 0) {
        kivo::diag::RecordFailure(
            {ServiceName(), "network check", 0, "", "", "no network interface is connected"});
        ShowMessage(Titled(LoadModuleStringOrEmpty(ids::kNetworkFailed)), MB_ICONERROR);
        return KivoOutcomeFailed;
    }
    return std::nullopt;
}

}  // namespace KivoPlugin
