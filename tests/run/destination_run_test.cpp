// The shared upload run followed through a recording display and a scripted
// destination: which files it tries, on which thread, what the progress
// window would show and the one message it ends with. No window opens.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cancel_request.h"
#include "destination_run.h"
#include "generalfns.h"

using namespace KivoPlugin;
using kivo::ui::MB_ICONERROR;
using kivo::ui::MB_ICONINFORMATION;
namespace fs = std::filesystem;

namespace {

// An index that no file can have, so a comparison such as i == c.at simply never matches and a row
// that leaves the field out gets no trouble and no cancel.
constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
// Any nonzero handle would do: beganOn starts at 0, so a window opened on the host's window can be
// told from one that was never opened.
constexpr WindowHandle kParent = 0x2a00007;

// What the progress window and the message dialog were asked to do.
class RecordingDisplay final : public IRunDisplay {
public:
    // The flag is held by reference, so it must be declared before the display and outlive it. The
    // scripted destination sets the same flag in the middle of an upload, which is how a press of
    // Cancel reaches Cancelled().
    explicit RecordingDisplay(const std::atomic<bool>& cancelRequested, bool canShow = true)
        : m_cancelRequested(cancelRequested), m_canShow(canShow) {}

    bool CanShow() override { return m_canShow; }
    void Begin(WindowHandle parent) override {
        ++begins;
        beganOn = parent;
        // Cleared rather than set to false, so that Text() accepts only a run that has itself
        // switched the marquee off since the window opened; an empty value fails the check there
        // as well.
        marquee = std::nullopt;
    }
    void Text(const std::u16string& text) override {
        // The marquee runs only until the first file has a text.
        EXPECT_EQ(marquee, std::optional<bool>(false)) << "text shown over a running marquee";
        texts.push_back(text);
    }
    void Marquee(bool on) override { marquee = on; }
    void Percentage(int percent) override { percentages.push_back(percent); }
    bool Cancelled() override {
        // Counted because a front panel run must not ask at all; the test expects 0 there, which
        // is also why a user's cancel has no effect in that mode.
        ++cancelChecks;
        // Either source is enough, and neither is ever taken back during a run: nothing lowers
        // presses, and the flag is only set to true.
        return m_cancelRequested.load() || presses.load() > 0;
    }
    // As the window does: Cancel pressed for the host stays pressed.
    void PressCancel() override { ++presses; }
    void End() override { ++ends; }
    void Message(const std::u16string& text, unsigned type) override {
        // Both ways of ending land in the same list, so one size check proves that a run says
        // exactly one thing, whether through Message() or Report().
        messages.push_back({text, type});
        messageOnCaller = std::this_thread::get_id() == caller;
    }
    void Report(const std::u16string& text) override {
        // Report() is given no icon type, so 0 stands in its place; rows cancelled by the host
        // expect 0 instead of their own type.
        messages.push_back({text, 0});
        messageOnCaller = std::this_thread::get_id() == caller;
        reported = true;
    }

    // Taken when the display is built, so the test must build it on the same thread that then
    // starts the run. Otherwise messageOnCaller would compare against the wrong thread.
    std::thread::id caller = std::this_thread::get_id();
    // Atomic because the host's cancel is made from inside an upload, on the worker, while the
    // caller's thread may be asking Cancelled(). The plain fields are read by the tests only after
    // the run has returned.
    std::atomic<int> presses{0};
    bool reported = false;  // the message went where nobody waits for it
    int begins = 0, ends = 0, cancelChecks = 0;
    WindowHandle beganOn = 0;
    std::optional<bool> marquee;
    std::vector<int> percentages;
    std::vector<std::u16string> texts;
    std::vector<std::pair<std::u16string, unsigned>> messages;
    // Starts as false, so a run that ends without a message fails the check as surely as one that
    // speaks from the worker.
    bool messageOnCaller = false;

private:
    const std::atomic<bool>& m_cancelRequested;
    const bool m_canShow;
};

// Answers each upload from a script, reporting the whole file sent when it
// goes through; the user asks to cancel while file `cancelDuring` uploads,
// the host (KivoCancelOperations) while file `hostCancelDuring` does (kNever:
// not at all).
class ScriptedDestination final : public IUploadDestination {
public:
    // The answers are indexed by file, so there must be one for each file of the run. The script
    // is taken by value and belongs to the destination, while the cancel flag stays shared with
    // the display.
    ScriptedDestination(std::vector<UploadResult> answers, std::size_t cancelDuring,
                        std::size_t hostCancelDuring, std::atomic<bool>& cancelRequested,
                        bool reasonless)
        : m_answers(std::move(answers)),
          m_cancelDuring(cancelDuring),
          m_hostCancelDuring(hostCancelDuring),
          m_cancelRequested(cancelRequested),
          m_reasonless(reasonless) {}

    UploadResult UploadOne(std::size_t index, const kivo::SourceFile& file,
                           IUploadProgress& progress) override {
        // Recorded before anything else, so a file that is refused or stopped still counts as
        // tried; a file missing from this list was never handed over.
        tried.push_back(index);
        // The conditional applies to the whole comparison: 1 is added when the upload runs on the
        // thread that built the destination. The test wants the sum to stay 0.
        uploadsOnCaller += std::this_thread::get_id() == caller ? 1 : 0;
        // Both cancels are raised before progress is asked below, so that the very upload during
        // which they happen can already see them.
        if (index == m_cancelDuring) {
            m_cancelRequested = true;
        }
        if (index == m_hostCancelDuring) {
            // Called from within the upload, while the run is certainly still under way; the
            // answer is kept because it should count this one run.
            runsTold = CancelOperationsUnderWay();
        }
        // The destination asked is told of the cancel, whether it heeds it or not.
        cancelSeen = cancelSeen || progress.Cancelled();
        // Bytes are reported only for a file that goes through, so a refused or stopped file
        // leaves the bar where the previous one put it: a refusal of the second of three ends at
        // 33. An index outside the script throws from at() instead of reading past the end.
        if (m_answers.at(index) == UploadResult::Uploaded) {
            progress.Sent(file.Size());
        }
        return m_answers.at(index);
    }
    std::u16string GenerateErrorMessage() override {
        if (m_reasonless) {
            return u"";
        }
        // The wording shows whether OnCancelled() came before the message was asked for. That
        // order tells a run ended by a cancel from one ended by a refusal, even when Cancel was
        // pressed during the refused file.
        return cancelled ? u"(cancelled, by the destination)" : u"(refused, by the destination)";
    }
    void OnCancelled() override { cancelled = true; }

    std::thread::id caller = std::this_thread::get_id();
    std::vector<std::size_t> tried;
    int uploadsOnCaller = 0;
    bool cancelled = false;
    bool cancelSeen = false;
    // Starts at -1 because 0 is a real answer, meaning that the cancel found no run to tell.
    std::int32_t runsTold = -1;  // what the host's cancel answered

private:
    std::vector<UploadResult> m_answers;
    std::size_t m_cancelDuring;
    std::size_t m_hostCancelDuring;
    std::atomic<bool>& m_cancelRequested;
    bool m_reasonless;
};

// A folder of scans for one case, removed with it.
class ScanFolder {
public:
    ScanFolder() {
        // mkdtemp replaces the X's in the buffer it is given, so the pattern has to be a writable
        // string, and afterwards it holds the name of the folder created.
        std::string pattern = (fs::temp_directory_path() / "kivo-run-XXXXXX").string();
        m_path = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    ~ScanFolder() {
        // With an error code, remove_all reports a file system failure there instead of throwing,
        // and an exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    FileList Scan(const std::string& name) const {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // written out and closed before the run looks at it. The nine characters of text plus a
        // name such as scan1.pdf make 18 bytes, the same for scan1 to scan3, which the expected
        // percentages rely on.
        std::ofstream(m_path / name) << "%PDF-1.4 " << name;
        return Entry(name);
    }
    FileList Scan(const std::string& name, std::size_t size) const {
        // Exactly size bytes, for tests that work out percentages from the file sizes.
        std::ofstream(m_path / name) << std::string(size, 'x');
        return Entry(name);
    }
    FileList Folder(const std::string& name) const {
        // The path then exists but is no regular file, so a check for mere existence would not
        // catch it.
        fs::create_directory(m_path / name);
        return Entry(name);
    }
    // Builds the entry without creating anything on disk, which is all that a missing file needs.
    FileList Missing(const std::string& name) const { return Entry(name); }

private:
    FileList Entry(const std::string& name) const {
        // The bare name comes first and the full path second, both as UTF-16; the expected
        // messages quote the bare name, never the temporary folder.
        return {generalfns::Utf8ToUtf16(name), generalfns::PathToUtf16((m_path / name).string())};
    }
    fs::path m_path;
};

// Refused, ReadByDestination and Stopped are turned into scripted answers. Missing and Directory
// are made on disk instead; their scripted answer stays Uploaded, so a run that handed such a file
// over would wrongly succeed and be noticed.
enum class Trouble {
    None,
    Refused,            // the destination's upload fails
    ReadByDestination,  // the destination could not read the file
    Stopped,            // the destination stops the file at the user's cancel
    Missing,            // the file is not there at all
    Directory,          // a folder where the file should be
};

// One row of the table. The defaults describe three good files under a window, but a failed
// result, so a plain refusal need not state its type or outcome. Rows use designated initializers,
// which must follow the order of declaration: a new field goes where the rows can name it in turn.
struct RunCase {
    const char* what;
    std::size_t n = 3;
    Trouble trouble = Trouble::None;
    std::size_t at = kNever;            // the file the trouble is with
    // Used only for the file at index `at`; without a valid `at` it has no effect.
    std::string troubleName = "";       // that file's name, when not scanK.pdf
    std::size_t cancelDuring = kNever;  // Cancel pressed while this file uploads
    // The host cancels while this file uploads (KivoCancelOperations).
    std::size_t hostCancelDuring = kNever;
    bool frontPanel = false;
    bool skipUploads = false;
    bool reasonless = false;  // the destination has no reason to give
    // Expected:
    std::vector<int> percentages = {};
    // Rows for the front panel leave this empty, which checks that Text() is not called there at
    // all.
    std::vector<std::u16string> texts = {};  // with the window only
    std::vector<std::size_t> tried = {};
    std::u16string message = {};
    unsigned type = MB_ICONERROR;
    KivoOperationOutcome outcome = KivoOutcomeFailed;
};

const std::u16string kSuccess = u"Box : All the files uploaded successfully.";
// Must stay above the two constants below, which are built from it at start-up in order of
// definition. The line break belongs to the reason that follows; with an empty reason the expected
// message ends without it.
const std::u16string kFailed = u"Box : Upload failed.\n";
const std::u16string kRefused = kFailed + u"(refused, by the destination)";
const std::u16string kCancelled = kFailed + u"(cancelled, by the destination)";
// A file's text is shown before the file is opened, so a missing second file still expects the
// second text. A cancel is noticed before the next text: cancelled during the first file, a run
// shows the first text alone.
const std::vector<std::u16string> kTexts3 = {u"Uploading 1 / 3", u"Uploading 2 / 3",
                                             u"Uploading 3 / 3"};

}  // namespace

// Each row builds its own files, script, display and destination, makes one run and compares the
// records. Nothing carries over between rows except the process-wide list of runs that a host's
// cancel reaches, checked at the end of each.
TEST(DestinationRun, CourseOfARun) {
    // Percentages are rounded down from bytes and held at 99 until the last file is through. Three
    // files of 18 bytes give 18/54 = 33, 36/54 = 66, then 99 and 100. A missing file adds nothing
    // to the total, so with the second gone the first alone makes 18/36 = 50, and with the third
    // gone two files reach 99 without a 100. A run that stops at its first file for being
    // unreadable, or has no file to try, reports no percentage, not even 0.
    const RunCase cases[] = {
        {.what = "all three uploaded",
         .percentages = {0, 33, 66, 99, 100},
         .texts = kTexts3,
         .tried = {0, 1, 2},
         .message = kSuccess,
         .type = MB_ICONINFORMATION,
         .outcome = KivoOutcomeSucceeded},
        {.what = "all three uploaded, front panel",
         .frontPanel = true,
         .percentages = {0, 33, 66, 99, 100},
         .tried = {0, 1, 2},
         .message = kSuccess,
         .type = MB_ICONINFORMATION,
         .outcome = KivoOutcomeSucceeded},
        {.what = "nothing to upload",
         .n = 0,
         .message = kSuccess,
         .type = MB_ICONINFORMATION,
         .outcome = KivoOutcomeSucceeded},
        {.what = "two files",
         .n = 2,
         .percentages = {0, 50, 99, 100},
         .texts = {u"Uploading 1 / 2", u"Uploading 2 / 2"},
         .tried = {0, 1},
         .message = kSuccess,
         .type = MB_ICONINFORMATION,
         .outcome = KivoOutcomeSucceeded},
        {.what = "second refused: the third not tried",
         .trouble = Trouble::Refused,
         .at = 1,
         .percentages = {0, 33},
         .texts = {kTexts3[0], kTexts3[1]},
         .tried = {0, 1},
         .message = kRefused},
        {.what = "first refused, front panel",
         .trouble = Trouble::Refused,
         .at = 0,
         .frontPanel = true,
         .percentages = {0},
         .tried = {0},
         .message = kRefused},
        {.what = "second refused without a reason: the first line alone",
         .trouble = Trouble::Refused,
         .at = 1,
         .reasonless = true,
         .percentages = {0, 33},
         .texts = {kTexts3[0], kTexts3[1]},
         .tried = {0, 1},
         .message = u"Box : Upload failed."},
        {.what = "last refused",
         .trouble = Trouble::Refused,
         .at = 2,
         .percentages = {0, 33, 66},
         .texts = kTexts3,
         .tried = {0, 1, 2},
         .message = kRefused},
        {.what = "second missing: never handed to the destination",
         .trouble = Trouble::Missing,
         .at = 1,
         .percentages = {0, 50},
         .texts = {kTexts3[0], kTexts3[1]},
         .tried = {0},
         .message = kFailed + u"The file “scan2.pdf” could not be read.",
         .outcome = KivoOutcomeFileUnsendable},
        {.what = "second missing, front panel",
         .trouble = Trouble::Missing,
         .at = 1,
         .frontPanel = true,
         .percentages = {0, 50},
         .tried = {0},
         .message = kFailed + u"The file “scan2.pdf” could not be read.",
         .outcome = KivoOutcomeFileUnsendable},
        {.what = "a folder where the first file should be",
         .trouble = Trouble::Directory,
         .at = 0,
         .percentages = {},
         .texts = {kTexts3[0]},
         .tried = {},
         .message = kFailed + u"The file “scan1.pdf” could not be read.",
         .outcome = KivoOutcomeFileUnsendable},
        {.what = "a name that looks like a format is shown as it is",
         .trouble = Trouble::Missing,
         .at = 2,
         .troubleName = "100%s %d %n.pdf",
         .percentages = {0, 50, 99},
         .texts = kTexts3,
         .tried = {0, 1},
         .message = kFailed + u"The file “100%s %d %n.pdf” could not be read.",
         .outcome = KivoOutcomeFileUnsendable},
        {.what = "the destination could not read the second",
         .trouble = Trouble::ReadByDestination,
         .at = 1,
         .percentages = {0, 33},
         .texts = {kTexts3[0], kTexts3[1]},
         .tried = {0, 1},
         .message = kFailed + u"The file “scan2.pdf” could not be read.",
         .outcome = KivoOutcomeFileUnsendable},
        {.what = "cancelled during the first: the second not tried",
         .cancelDuring = 0,
         .percentages = {0, 33},
         .texts = {kTexts3[0]},
         .tried = {0},
         .message = kCancelled,
         .outcome = KivoOutcomeCancelled},
        {.what = "cancelled during the last, which went through all the same",
         .cancelDuring = 2,
         .percentages = {0, 33, 66, 99, 100},
         .texts = kTexts3,
         .tried = {0, 1, 2},
         .message = kSuccess,
         .type = MB_ICONINFORMATION,
         .outcome = KivoOutcomeSucceeded},
        {.what = "cancelled during the last, which the destination stops",
         .trouble = Trouble::Stopped,
         .at = 2,
         .cancelDuring = 2,
         .percentages = {0, 33, 66},
         .texts = kTexts3,
         .tried = {0, 1, 2},
         .message = kCancelled,
         .outcome = KivoOutcomeCancelled},
        {.what = "cancelled during the only file, which the destination stops",
         .n = 1,
         .trouble = Trouble::Stopped,
         .at = 0,
         .cancelDuring = 0,
         .percentages = {0},
         .texts = {u"Uploading 1 / 1"},
         .tried = {0},
         .message = kCancelled,
         .outcome = KivoOutcomeCancelled},
        {.what = "front panel: Cancel has no effect",
         .cancelDuring = 0,
         .frontPanel = true,
         .percentages = {0, 33, 66, 99, 100},
         .tried = {0, 1, 2},
         .message = kSuccess,
         .type = MB_ICONINFORMATION,
         .outcome = KivoOutcomeSucceeded},
        {.what = "the refusal comes first, then the cancel",
         .trouble = Trouble::Refused,
         .at = 1,
         .cancelDuring = 1,
         .percentages = {0, 33},
         .texts = {kTexts3[0], kTexts3[1]},
         .tried = {0, 1},
         .message = kRefused},
        {.what = "the cancel comes before the missing file",
         .trouble = Trouble::Missing,
         .at = 2,
         .cancelDuring = 1,
         .percentages = {0, 50, 99},
         .texts = {kTexts3[0], kTexts3[1]},
         .tried = {0, 1},
         .message = kCancelled,
         .outcome = KivoOutcomeCancelled},
        {.what = "the host cancels during the first: the second not tried, nobody waits for the "
                 "message",
         .hostCancelDuring = 0,
         .percentages = {0, 33},
         .texts = {kTexts3[0]},
         .tried = {0},
         .message = kCancelled,
         .outcome = KivoOutcomeCancelled},
        {.what = "the host cancels during the first, front panel",
         .hostCancelDuring = 0,
         .frontPanel = true,
         .percentages = {0, 33},
         .tried = {0},
         .message = kCancelled,
         .outcome = KivoOutcomeCancelled},
        {.what = "the host cancels during the only file, which the destination stops, front panel",
         .n = 1,
         .trouble = Trouble::Stopped,
         .at = 0,
         .hostCancelDuring = 0,
         .frontPanel = true,
         .percentages = {0},
         .tried = {0},
         .message = kCancelled,
         .outcome = KivoOutcomeCancelled},
        {.what = "the host cancels during the last, which went through all the same",
         .hostCancelDuring = 2,
         .percentages = {0, 33, 66, 99, 100},
         .texts = kTexts3,
         .tried = {0, 1, 2},
         .message = kSuccess,
         .type = MB_ICONINFORMATION,
         .outcome = KivoOutcomeSucceeded},
        {.what = "not signed in after all: nothing tried",
         .skipUploads = true,
         .message = kRefused},
        {.what = "not signed in after all, front panel",
         .frontPanel = true,
         .skipUploads = true,
         .message = kRefused},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScanFolder folder;
        std::vector<FileList> files;
        // Everything goes through unless the loop below changes the answer of the one troubled
        // file.
        std::vector<UploadResult> answers(c.n, UploadResult::Uploaded);
        for (std::size_t i = 0; i < c.n; ++i) {
            // Names count from 1 and indexes from 0: trouble at index 1 concerns scan2.pdf.
            const std::string name = i == c.at && !c.troubleName.empty()
                                         ? c.troubleName
                                         : "scan" + std::to_string(i + 1) + ".pdf";
            const Trouble trouble = i == c.at ? c.trouble : Trouble::None;
            // Entries are added in index order, so position i here, answers[i] and the index given
            // to UploadOne() all mean the same file.
            files.push_back(trouble == Trouble::Missing     ? folder.Missing(name)
                            : trouble == Trouble::Directory ? folder.Folder(name)
                                                            : folder.Scan(name));
            if (trouble == Trouble::Refused) {
                answers[i] = UploadResult::Failed;
            } else if (trouble == Trouble::ReadByDestination) {
                answers[i] = UploadResult::FileUnreadable;
            } else if (trouble == Trouble::Stopped) {
                answers[i] = UploadResult::Cancelled;
            }
        }
        // New for each row, as a cancel left over from the previous one would stop the next run at
        // once. Declared before the display and the destination because both keep a reference to
        // it.
        std::atomic<bool> cancelRequested{false};
        RecordingDisplay display(cancelRequested);
        ScriptedDestination destination(answers, c.cancelDuring, c.hostCancelDuring,
                                        cancelRequested, c.reasonless);

        // The records are read right after this call without any lock, so the run must be
        // finished, its worker included, by the time it returns.
        const RunEnd end =
            RunUploads(files, display, {kParent, c.frontPanel, c.skipUploads}, destination);

        EXPECT_EQ(display.percentages, c.percentages);
        EXPECT_EQ(display.texts, c.texts);
        EXPECT_EQ(destination.tried, c.tried);
        // An assertion rather than an expectation, since the next lines read the first message.
        // When it fails, the test ends here and the remaining rows are not run.
        ASSERT_EQ(display.messages.size(), 1u);
        EXPECT_EQ(display.messages[0].first, c.message);
        // A run the host cancelled reports its message where nobody waits for it.
        const bool byHost = c.hostCancelDuring != kNever;
        EXPECT_EQ(display.reported, byHost);
        EXPECT_EQ(display.messages[0].second, byHost ? 0u : c.type);
        // Tried or not, every file of the run leaves the hand-over.
        EXPECT_EQ(end.files, AfterRun::DropTakenFiles);
        EXPECT_EQ(end.outcome, c.outcome);

        // The window: opened on the host's window and closed again, or, for
        // the front panel, never touched; either way the uploads run on a
        // worker while the caller dispatches.
        const int window = c.frontPanel ? 0 : 1;
        EXPECT_EQ(display.begins, window);
        EXPECT_EQ(display.ends, window);
        EXPECT_EQ(display.beganOn, c.frontPanel ? 0 : kParent);
        if (c.frontPanel) {
            EXPECT_EQ(display.cancelChecks, 0);
            // Begin() and Marquee() were both left uncalled, so the value is still the one the
            // display was built with.
            EXPECT_EQ(display.marquee, std::nullopt);
        }
        EXPECT_EQ(destination.uploadsOnCaller, 0);
        EXPECT_TRUE(display.messageOnCaller);
        // The destination learns of the user's cancel while it sends under
        // the window only; of the host's with the front panel too, and the
        // host's presses the window's Cancel. The host hears of one run told,
        // and of none once the run is over.
        EXPECT_EQ(destination.cancelSeen, (c.cancelDuring != kNever && !c.frontPanel) || byHost);
        // Without a window there is nothing to press, yet the front panel run still stops: the
        // host's cancel reaches it by another way than the display.
        EXPECT_EQ(display.presses.load(), byHost && !c.frontPanel ? 1 : 0);
        EXPECT_EQ(destination.runsTold, byHost ? 1 : -1);
        // Calling it again shows that the finished run is no longer listed. Were it still there,
        // the host's cancel in a later row would count it too and answer 2 instead of 1.
        EXPECT_EQ(CancelOperationsUnderWay(), 0);
    }
}

namespace {

// Sends each file in two halves, and reports each.
class HalvesDestination final : public IUploadDestination {
public:
    UploadResult UploadOne(std::size_t, const kivo::SourceFile& file,
                           IUploadProgress& progress) override {
        // Sent() takes the bytes of this file sent so far, not the increase since the last call,
        // so the second call passes the whole size and not the other half.
        progress.Sent(file.Size() / 2);
        progress.Sent(file.Size());
        return UploadResult::Uploaded;
    }
    std::u16string GenerateErrorMessage() override { return u""; }
    void OnCancelled() override {}
};

}  // namespace

// The bar follows the bytes of all the files, reaching 100 only once the
// last file is through (100 disables Cancel): with its last byte, it stands
// at 99 while Box's reply is awaited or a try goes again.
TEST(DestinationRun, ProgressFollowsTheBytes) {
    ScanFolder folder;
    // Unequal sizes tell a bar that follows bytes from one that counts files: after the small file
    // it stands at 25, where counting files would give 50.
    const std::vector<FileList> files = {folder.Scan("small.pdf", 100),
                                         folder.Scan("large.pdf", 300)};
    std::atomic<bool> cancelRequested{false};
    RecordingDisplay display(cancelRequested);
    HalvesDestination destination;
    RunUploads(files, display, {kParent, false, false}, destination);
    // Out of 400 bytes, 50 give 12 and 100 give 25; half of the large file makes 250, or 62, and
    // all 400 would be 100 but are held at 99. The closing 100 comes when the last upload has
    // returned.
    EXPECT_EQ(display.percentages, (std::vector<int>{0, 12, 25, 62, 99, 100}));
    ASSERT_EQ(display.messages.size(), 1u);
    EXPECT_EQ(display.messages[0].first, kSuccess);
}

namespace {

// A destination with a token or without, whose sign-in ends as scripted.
class ScriptedFlow final : public IDestinationFlow {
public:
    // The first flag says whether a token is there at the start, the last whether a completed
    // sign-in yields one; they differ so that a sign-in can succeed and still leave no token.
    ScriptedFlow(bool token, SignInOutcome outcome, bool tokenAfterSignIn)
        : m_token(token), m_outcome(outcome), m_tokenAfterSignIn(tokenAfterSignIn) {}

    bool HasToken() override { return m_token; }
    SignInOutcome SignInForRun() override {
        // Counted to show that a sign-in is asked for once at most, and not at all when a token
        // exists or a file cannot be sent.
        ++signIns;
        // The token is decided anew here, so HasToken() gives a fresh answer when asked again
        // after the sign-in. Anything but SignedIn leaves no token, whatever the last flag says.
        m_token = m_outcome == SignInOutcome::SignedIn && m_tokenAfterSignIn;
        return m_outcome;
    }
    UploadResult UploadOne(std::size_t index, const kivo::SourceFile&, IUploadProgress&) override {
        tried.push_back(index);
        // Uploads never fail here, so a failure in the table can only come from what precedes
        // them.
        return UploadResult::Uploaded;
    }
    // Expected in the one row where the sign-in goes through without yielding a token.
    std::u16string GenerateErrorMessage() override { return u"(no token, by the destination)"; }
    void OnCancelled() override {}

    int signIns = 0;
    std::vector<std::size_t> tried;

private:
    bool m_token;
    SignInOutcome m_outcome;
    bool m_tokenAfterSignIn;
};

// What is wrong before the run begins.
enum class Before {
    Nothing,
    NoWindow,     // no window can open here
    MissingFile,  // the second file is not there
    FolderFile,   // a folder where the first file should be
};

// Rows are filled in by position, so moving or inserting a field shifts the meaning of every row.
// The field `before` comes last and has a default, which lets most rows omit it.
struct SetUpCase {
    const char* what;
    bool token;
    SignInOutcome outcome;
    bool tokenAfterSignIn;
    // Handed to the run as what a refused sign-in should do with the files; the expected value in
    // `end` shows whether it was followed.
    AfterRun afterRefused;
    // Expected:
    int signIns;
    std::vector<std::size_t> tried;
    std::vector<std::u16string> messages;
    RunEnd end;
    Before before = Before::Nothing;
};

}  // namespace

// What comes before the uploads: nothing without windows, every file checked
// before anyone signs in, a sign-in only without a token, and what a sign-in
// that did not go through leaves of the files; each with the run's outcome.
TEST(DestinationRun, SetUpBeforeTheUploads) {
    using enum SignInOutcome;
    // The sign-in outcomes are used below by their bare names, while Before::NoWindow stays
    // qualified because SignInOutcome has a NoWindow as well.
    const AfterRun keep = AfterRun::KeepFiles, drop = AfterRun::DropTakenFiles;
    const std::u16string noToken = kFailed + u"(no token, by the destination)";
    const std::u16string missing = kFailed + u"The file “scan2.pdf” could not be read.";
    const std::u16string folder1 = kFailed + u"The file “scan1.pdf” could not be read.";
    // Where the fate of the files must not depend on afterRefused, the row passes the opposite of
    // what it expects: a failed page is given drop and must keep, a missing file is given keep and
    // must drop. In the same way the row with a token scripts a refusal, and the rows stopped
    // before signing in script a success, so a step taken wrongly changes the result.
    const SetUpCase cases[] = {
        {"a token: no sign-in",
         true,
         NotSignedIn,
         false,
         keep,
         0,
         {0, 1},
         {kSuccess},
         {drop, KivoOutcomeSucceeded}},
        {"signed in",
         false,
         SignedIn,
         true,
         keep,
         1,
         {0, 1},
         {kSuccess},
         {drop, KivoOutcomeSucceeded}},
        {"signed in, token refused: straight to the message",
         false,
         SignedIn,
         false,
         keep,
         1,
         {},
         {noToken},
         {drop, KivoOutcomeFailed}},
        {"refused, files kept",
         false,
         NotSignedIn,
         false,
         keep,
         1,
         {},
         {},
         {keep, KivoOutcomeSignInRefused}},
        {"refused, files dropped",
         false,
         NotSignedIn,
         false,
         drop,
         1,
         {},
         {},
         {drop, KivoOutcomeSignInRefused}},
        {"given up with a message: as a refusal leaves them, a failure",
         false,
         Failed,
         false,
         drop,
         1,
         {},
         {},
         {drop, KivoOutcomeFailed}},
        {"page failed: kept whatever a refusal does",
         false,
         PageFailed,
         false,
         drop,
         1,
         {},
         {},
         {keep, KivoOutcomeFailed}},
        {"the sign-in's window could not open: kept",
         false,
         NoWindow,
         false,
         drop,
         1,
         {},
         {},
         {keep, KivoOutcomeNoWindow}},
        {"no window at all: nothing tried, nothing said, kept",
         false,
         SignedIn,
         true,
         drop,
         0,
         {},
         {},
         {keep, KivoOutcomeNoWindow},
         Before::NoWindow},
        {"a missing file: named before any sign-in, nothing sent",
         false,
         SignedIn,
         true,
         keep,
         0,
         {},
         {missing},
         {drop, KivoOutcomeFileUnsendable},
         Before::MissingFile},
        {"a missing file with a token: nothing sent",
         true,
         SignedIn,
         true,
         keep,
         0,
         {},
         {missing},
         {drop, KivoOutcomeFileUnsendable},
         Before::MissingFile},
        {"a folder in the first file's place",
         false,
         SignedIn,
         true,
         keep,
         0,
         {},
         {folder1},
         {drop, KivoOutcomeFileUnsendable},
         Before::FolderFile},
    };
    for (const SetUpCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScanFolder folder;
        // Always two files, and the trouble can sit in either place; a missing second file must be
        // found before the first is sent.
        const std::vector<FileList> files = {
            c.before == Before::FolderFile ? folder.Folder("scan1.pdf") : folder.Scan("scan1.pdf"),
            c.before == Before::MissingFile ? folder.Missing("scan2.pdf")
                                            : folder.Scan("scan2.pdf")};
        std::atomic<bool> cancelRequested{false};
        // CanShow() answers false only in the row without any window, where the run must end
        // before a sign-in, an upload or a message.
        RecordingDisplay display(cancelRequested, c.before != Before::NoWindow);
        ScriptedFlow flow(c.token, c.outcome, c.tokenAfterSignIn);

        const RunEnd end = RunDestination(files, display, {0, false}, flow, c.afterRefused, 1033);

        EXPECT_EQ(end.files, c.end.files);
        EXPECT_EQ(end.outcome, c.end.outcome);
        EXPECT_EQ(flow.signIns, c.signIns);
        EXPECT_EQ(flow.tried, c.tried);
        // Only the words are compared here; the icon types are checked in the table of whole runs
        // above.
        std::vector<std::u16string> messages;
        for (const auto& message : display.messages) {
            messages.push_back(message.first);
        }
        EXPECT_EQ(messages, c.messages);
        // The progress window opens only for uploads that may go.
        EXPECT_EQ(display.begins, c.tried.empty() && c.messages != std::vector{noToken} ? 0 : 1);
    }
}
