// The contract between a scan application (the host) and a destination plug-in.
//
// A plug-in is an ELF shared object with the suffix ".dpo". The host reaches it
// through the eight C entry points declared at the end of this header (and two
// optional ones: one tells how each run ended, one cancels the runs under
// way) and
// through the virtual operations of the object that CPluginObjectConstructor
// returns. All text that crosses the contract is zero-terminated UTF-16.
// A window handle is the X11 window id of a host window (0 = none).
#pragma once

#include <cstdint>
#include <string>

namespace KivoPlugin {

// Plug-in kinds as the host numbers them; destinations report 1.
enum KivoPluginTypeTag : std::uint32_t {
    KivoPluginTypeDestination = 1,
};

using WindowHandle = unsigned long;  // an X11 Window, 0 for none

// One file handed over by the host.
struct FileList {
    std::u16string wsFileName;  // the part after the last path separator
    std::u16string wsFilePath;  // the whole path
};

// The base of every plug-in object. The order of the virtual operations is part
// of the contract: never reorder, insert or remove one.
class CPluginAPI {
public:
    virtual ~CPluginAPI() = default;                                          // slot 0
    virtual const char16_t* GetGUID() = 0;                                    // slot 1
    virtual void SetUILanguage(std::uint16_t id) = 0;                         // slot 2
    virtual const char16_t* GetPluginName() = 0;                              // slot 3
    virtual bool IsConfigurable(std::uint32_t) { return false; }              // slot 4
    virtual void ShowConfigurationUI(std::uint32_t) {}                        // slot 5
    virtual void ExecutePlugin(WindowHandle hWnd, bool bFrontPanelFlow) = 0;  // slot 6

    std::uint16_t GetUILanguage() const { return m_uiLanguage; }

    // Module-wide values of the plug-in, kept for the host's sake.
    static void SetWorkingDirectory(const char16_t* directory);
    static std::u16string m_workingDirectory;
    static constexpr KivoPluginTypeTag m_PluginType = KivoPluginTypeDestination;

protected:
    CPluginAPI() = default;
    CPluginAPI(const CPluginAPI&) = delete;
    CPluginAPI& operator=(const CPluginAPI&) = delete;

    std::uint16_t m_uiLanguage = 0;  // LANGID of the user interface, 0 until set
};

// The base of destination plug-ins.
class CDestinationPluginAPI : public CPluginAPI {
public:
    virtual std::uint32_t SupportedFileTypes() = 0;        // slot 7
    virtual void SetFileList(const char16_t* files) = 0;   // slot 8
    virtual const char16_t* GetDestinationUserName() = 0;  // slot 9
};

}  // namespace KivoPlugin

// The entry points, exported under these plain names. Each may be called before
// any plug-in object exists. Returned text stays valid while the library is
// loaded (GetPluginName's until its next call); the caller never frees it.
extern "C" {
KivoPlugin::CPluginAPI* CPluginObjectConstructor();
void CPluginObjectDestructor(KivoPlugin::CPluginAPI* pluginObject);
const char16_t* GetGUID();
const char16_t* GetDestinationUserName();
const char16_t* GetPluginName();
KivoPlugin::KivoPluginTypeTag GetPluginType();
bool IsConfigurable(std::uint32_t id);
void SetWorkingDirectory(const char16_t* directory);
}

// Beyond the eight, one optional entry point for a host that wants to know how
// each run or sign-in it started ended; a host that never looks it up loses
// nothing. Once set, `observer` is called once for every ExecutePlugin or
// ShowConfigurationUI call that took place (not for one that returned at once
// because another was under way), with the object the host called, before
// that call returns and on the thread it ended on; null stops the calls.
extern "C" {
enum KivoOperationOutcome : std::int32_t {
    KivoOutcomeSucceeded = 0,       // the final message said every file went (or signed in)
    KivoOutcomeFailed = 1,          // a message named the reason
    KivoOutcomeCancelled = 3,       // the user cancelled the run
    KivoOutcomeSignInRefused = 4,   // the user refused or closed the sign-in: nothing sent
    KivoOutcomeFileUnsendable = 5,  // a handed-over file cannot be sent: the message names it
    KivoOutcomeNoWindow = 6,        // no window could open: nothing was done
};
typedef void (*KivoOutcomeObserver)(void* context, KivoPlugin::CPluginAPI* object, bool run,
                                    KivoOperationOutcome outcome);
void KivoSetOutcomeObserver(KivoOutcomeObserver observer, void* context);
}

// A second optional entry point, for a host that is ending (a SIGTERM, a
// logout) while a run uploads: presses Cancel on every run under way, as the
// user's Cancel does (the file under way stops, a Box upload session is
// aborted, nothing of that file stays stored), with or without a progress
// window, and such a run does not wait for anyone to read its final message:
// the message goes to standard error. Returns at once, from any thread (not
// from a signal handler): the number of runs told. 0 means none was
// uploading (a sign-in, a final message or nothing at all was under way).
// Each run then ends as a cancelled run ends: its ExecutePlugin returns, the
// outcome observer is told KivoOutcomeCancelled (or how it ended, should its
// last file have gone through meanwhile).
extern "C" {
std::int32_t KivoCancelOperations();
}

// Pointer types a host resolves with dlsym.
namespace KivoPlugin {
using PFN_CPluginObjectConstructor = CPluginAPI* (*)();
using PFN_CPluginObjectDestructor = void (*)(CPluginAPI*);
using PFN_GetText = const char16_t* (*)();
using PFN_GetPluginType = KivoPluginTypeTag (*)();
using PFN_IsConfigurable = bool (*)(std::uint32_t);
using PFN_SetWorkingDirectory = void (*)(const char16_t*);
using PFN_KivoSetOutcomeObserver = void (*)(KivoOutcomeObserver, void*);
inline constexpr const char* kSetOutcomeObserver = "KivoSetOutcomeObserver";
using PFN_KivoCancelOperations = std::int32_t (*)();
inline constexpr const char* kCancelOperations = "KivoCancelOperations";
}  // namespace KivoPlugin
