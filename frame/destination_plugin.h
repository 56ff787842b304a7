// What both destination plug-ins share of the object contract: identity,
// language, the file list and the resolver for outside components, and how a
// run or a sign-in is entered. A deliverable adds its sign-in (SignIn) and its
// run (RunPlugin).
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "component_loader.h"
#include "file_list.h"
#include "kivo/plugin_api.h"
#include "main_context.h"
#include "operation_gate.h"

namespace KivoPlugin {

class CKivoDestinationPlugin : public CDestinationPluginAPI {
public:
    const char16_t* GetGUID() override;
    void SetUILanguage(std::uint16_t id) override;
    const char16_t* GetPluginName() override;
    bool IsConfigurable(std::uint32_t id) override;
    std::uint32_t SupportedFileTypes() override;
    const char16_t* GetDestinationUserName() override;

    // The host's loop runs on while these show their windows, and the host
    // may call in again from it. So: one run or sign-in at a time (another
    // one meanwhile returns at once, without effect); the windows on the
    // thread that owns the default main context, whichever thread calls; the
    // library kept loaded, and the object alive, until the call has ended.
    void ShowConfigurationUI(std::uint32_t id) final;
    void ExecutePlugin(WindowHandle hWnd, bool bFrontPanelFlow) final;

    // A file handed over during a run waits for the next one.
    void SetFileList(const char16_t* files) override;

    // The files handed over that no run is done with yet.
    std::vector<FileList> Files() const { return m_handedOver.Snapshot(); }

    // CPluginObjectDestructor: deletes `object` now, or, while it runs or
    // signs in, once that has ended.
    static void Destroy(CPluginAPI* object) noexcept;

    // How many of this object's runs and sign-ins took place, and how the
    // last of them ended.
    std::uint32_t Operations() const { return m_operations.load(); }
    KivoOperationOutcome LastOutcome() const { return m_lastOutcome.load(); }

    // Finds an outside component in the plug-in's own folder.
    static ComponentPtr LoadAssemblyDLLs(std::string_view identity);

    // How long a caller off the main context's thread waits for that thread
    // to take its run or sign-in.
    static constexpr int kOwnerTakesCallWithinMs = 30000;

protected:
    CKivoDestinationPlugin();

    // The deliverable's run over m_fileList, on the thread that owns the main
    // context. An exception counts as a failed run done with its files.
    virtual RunEnd RunPlugin(WindowHandle hWnd, bool bFrontPanelFlow) = 0;
    // The deliverable's sign-in, for ShowConfigurationUI and for its own run:
    // Succeeded, Failed (a message said why), SignInRefused or NoWindow.
    virtual KivoOperationOutcome SignIn() = 0;

    std::uint32_t m_supportedFileTypes = 255;
    // The files of the run under way: its own copy, taken when it started.
    std::vector<FileList> m_fileList;

private:
    // `body` sets `outcome`, the outcome of an operation that took place.
    void Operate(FunctionRef body, const KivoOperationOutcome& outcome, bool run) noexcept;
    KivoOperationOutcome RunTakenFiles(WindowHandle hWnd, bool bFrontPanelFlow) noexcept;

    HandedOverFiles m_handedOver;
    OperationGate m_gate;
    std::atomic<std::uint32_t> m_operations{0};
    std::atomic<KivoOperationOutcome> m_lastOutcome{KivoOutcomeSucceeded};
};

}  // namespace KivoPlugin
