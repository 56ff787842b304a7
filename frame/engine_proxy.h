// The plug-in object the front hands the host. It answers identity, names,
// language and file types itself, keeps the files handed over, and creates
// the engine's object, loading the engine, only for a run or a sign-in.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine_library.h"
#include "kivo/plugin_api.h"
#include "main_context.h"

namespace KivoPlugin {

class CEngineProxyPlugin final : public CDestinationPluginAPI {
public:
    CEngineProxyPlugin() = default;

    const char16_t* GetGUID() override;
    void SetUILanguage(std::uint16_t id) override;
    const char16_t* GetPluginName() override;
    bool IsConfigurable(std::uint32_t id) override;
    void ShowConfigurationUI(std::uint32_t id) override;
    void ExecutePlugin(WindowHandle hWnd, bool bFrontPanelFlow) override;
    std::uint32_t SupportedFileTypes() override;
    void SetFileList(const char16_t* files) override;
    const char16_t* GetDestinationUserName() override;

    // CPluginObjectDestructor: the object and its engine object go now, or,
    // while a call into the engine is under way, once the last one returns.
    static void Destroy(CPluginAPI* object) noexcept;

private:
    ~CEngineProxyPlugin() override;

    // The engine's object, created (and given the language and the waiting
    // files) on first need; null when the engine cannot be loaded.
    CDestinationPluginAPI* EngineObject();
    // Calls `body` with the engine's object, keeping this object and the
    // plug-in's library alive until it returns,
    // and tells the host's observer how it ended.
    template <typename Body>
    void Operate(const Body& body, bool run) noexcept;

    std::mutex m_mutex;
    const EngineEntries* m_entries = nullptr;
    CDestinationPluginAPI* m_engine = nullptr;
    std::vector<std::u16string> m_waitingFiles;
    int m_calls = 0;
    bool m_destroyed = false;
};

}  // namespace KivoPlugin
