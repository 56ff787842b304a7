#include "destination_plugin.h"

#include <glib.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "module_hold.h"
#include "module_path.h"
#include "module_values.h"
#include "resource_ids.h"

namespace KivoPlugin {
namespace {

namespace ids = kivo::res::ids;

// A run or sign-in the main loop's thread did not take: no window can open
// here, as the windows belong to that thread, so the failure goes where it
// goes without a display.
void ReportNotTaken(bool run) {
    const std::u16string text =
        LoadModuleStringOrEmpty(ids::kServiceName) + u" : " +
        LoadModuleStringOrEmpty(run ? ids::kUploadFailed : ids::kAccessTokenFailed);
    std::unique_ptr<gchar, decltype(&g_free)> utf8(
        g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()), glong(text.size()),
                        nullptr, nullptr, nullptr),
        &g_free);
    std::fprintf(stderr, "%s\nkivo: the thread that runs the main loop did not take the %s\n",
                 utf8 != nullptr ? utf8.get() : "", run ? "run" : "sign-in");
}

// One run or sign-in at a time in the whole plug-in, whichever object asks:
// they share one sign-in, and Box lets a refresh token be used only once.
class ModuleOperation {
public:
    bool TryBegin() {
        std::lock_guard lock(m_mutex);
        return !std::exchange(m_active, true);
    }
    void End() {
        std::lock_guard lock(m_mutex);
        m_active = false;
    }

private:
    std::mutex m_mutex;
    bool m_active = false;
};

ModuleOperation& TheModuleOperation() {
    static ModuleOperation operation;
    return operation;
}

}  // namespace

CKivoDestinationPlugin::CKivoDestinationPlugin() {
    CComponentLoader::Instance().AddResolver(&CKivoDestinationPlugin::LoadAssemblyDLLs);
}

const char16_t* CKivoDestinationPlugin::GetGUID() {
    return ModuleGUID();
}

void CKivoDestinationPlugin::SetUILanguage(std::uint16_t id) {
    m_uiLanguage = id;
}

const char16_t* CKivoDestinationPlugin::GetPluginName() {
    return LoadPluginName();
}

bool CKivoDestinationPlugin::IsConfigurable(std::uint32_t) {
    return true;
}

std::uint32_t CKivoDestinationPlugin::SupportedFileTypes() {
    m_supportedFileTypes = 255;
    return m_supportedFileTypes;
}

void CKivoDestinationPlugin::SetFileList(const char16_t* files) {
    if (files == nullptr) {
        return;
    }
    try {
        m_handedOver.Add(files);
    } catch (...) {  // no exception crosses the contract; the file is not taken
    }
}

const char16_t* CKivoDestinationPlugin::GetDestinationUserName() {
    return ModuleUserName();
}

void CKivoDestinationPlugin::ShowConfigurationUI(std::uint32_t) {
    KivoOperationOutcome outcome = KivoOutcomeFailed;
    auto signIn = [this, &outcome] {
        try {
            outcome = SignIn();
        } catch (...) {  // the sign-in simply did not happen
            outcome = KivoOutcomeFailed;
        }
    };
    Operate(signIn, outcome, false);
}

void CKivoDestinationPlugin::ExecutePlugin(WindowHandle hWnd, bool bFrontPanelFlow) {
    KivoOperationOutcome outcome = KivoOutcomeFailed;
    auto run = [this, hWnd, bFrontPanelFlow, &outcome] {
        outcome = RunTakenFiles(hWnd, bFrontPanelFlow);
    };
    Operate(run, outcome, true);
}

KivoOperationOutcome CKivoDestinationPlugin::RunTakenFiles(WindowHandle hWnd,
                                                           bool bFrontPanelFlow) noexcept {
    std::size_t taken = 0;
    RunEnd end;  // a run that broke off failed and is done with its files
    try {
        m_fileList = m_handedOver.Snapshot();
        taken = m_fileList.size();
        end = RunPlugin(hWnd, bFrontPanelFlow);
    } catch (...) {
    }
    if (end.files == AfterRun::DropTakenFiles) {
        m_handedOver.Drop(taken);
    }
    m_fileList.clear();
    return end.outcome;
}

void CKivoDestinationPlugin::Operate(FunctionRef body, const KivoOperationOutcome& outcome,
                                     bool run) noexcept {
    ReleaseParkedModuleHolds();
    // A caller that owns the context now keeps owning it after this call;
    // only then can the library's reference be dropped from its loop.
    const bool ownedBefore = OwnsDefaultContext();
    if (!m_gate.TryBegin()) {
        return;
    }
    // Another object's run or sign-in is under way: as a second call on one
    // object, this one has no effect.
    if (!TheModuleOperation().TryBegin()) {
        if (m_gate.End()) {
            delete this;
        }
        return;
    }
    ModuleHold hold;
    ContextCall call = ContextCall::NotTaken;
    try {
        call = RunOwningDefaultContext(body, kOwnerTakesCallWithinMs);
    } catch (...) {  // no room to hand the call over: it did not take place
    }
    if (call == ContextCall::NotTaken) {
        try {
            ReportNotTaken(run);  // the files stay for the next run
        } catch (...) {
        }
    }
    m_lastOutcome = call == ContextCall::NotTaken ? KivoOutcomeNoWindow : outcome;
    ++m_operations;
    TheModuleOperation().End();
    if (m_gate.End()) {
        delete this;
    }
    hold.Release(ownedBefore);
}

void CKivoDestinationPlugin::Destroy(CPluginAPI* object) noexcept {
    if (auto* plugin = dynamic_cast<CKivoDestinationPlugin*>(object)) {
        if (!plugin->m_gate.RequestDestroy()) {
            return;  // deleted when its run or sign-in ends
        }
    }
    delete object;
}

ComponentPtr CKivoDestinationPlugin::LoadAssemblyDLLs(std::string_view identity) {
    return LoadComponentFromDirectory(ModuleDirectory(), identity);
}

}  // namespace KivoPlugin
