#include "engine_proxy.h"

#include "module_hold.h"
#include "module_values.h"
#include "outcome_observer.h"

namespace KivoPlugin {

CEngineProxyPlugin::~CEngineProxyPlugin() {
    if (m_engine != nullptr) {
        m_entries->destroyObject(m_engine);
    }
}

const char16_t* CEngineProxyPlugin::GetGUID() {
    return ModuleGUID();
}

void CEngineProxyPlugin::SetUILanguage(std::uint16_t id) {
    std::lock_guard lock(m_mutex);
    m_uiLanguage = id;
    if (m_engine != nullptr) {
        m_engine->SetUILanguage(id);
    }
}

const char16_t* CEngineProxyPlugin::GetPluginName() {
    return LoadPluginName();
}

bool CEngineProxyPlugin::IsConfigurable(std::uint32_t) {
    return true;
}

std::uint32_t CEngineProxyPlugin::SupportedFileTypes() {
    return 255;
}

const char16_t* CEngineProxyPlugin::GetDestinationUserName() {
    return ModuleUserName();
}

void CEngineProxyPlugin::SetFileList(const char16_t* files) {
    if (files == nullptr) {
        return;
    }
    std::lock_guard lock(m_mutex);
    if (m_engine != nullptr) {
        m_engine->SetFileList(files);
        return;
    }
    try {
        m_waitingFiles.emplace_back(files);
    } catch (...) {  // no exception crosses the contract; the file is not taken
    }
}

void CEngineProxyPlugin::ShowConfigurationUI(std::uint32_t id) {
    Operate([id](CDestinationPluginAPI* engine) { engine->ShowConfigurationUI(id); }, false);
}

void CEngineProxyPlugin::ExecutePlugin(WindowHandle hWnd, bool bFrontPanelFlow) {
    Operate([hWnd, bFrontPanelFlow](
                CDestinationPluginAPI* engine) { engine->ExecutePlugin(hWnd, bFrontPanelFlow); },
            true);
}

CDestinationPluginAPI* CEngineProxyPlugin::EngineObject() {
    if (m_engine != nullptr) {
        return m_engine;
    }
    m_entries = EngineLibrary::Instance().Load();
    if (m_entries == nullptr) {
        return nullptr;
    }
    m_engine = m_entries->createObject();
    if (m_engine == nullptr) {
        return nullptr;
    }
    m_engine->SetUILanguage(m_uiLanguage);
    for (const std::u16string& file : m_waitingFiles) {
        m_engine->SetFileList(file.c_str());
    }
    m_waitingFiles.clear();
    return m_engine;
}

// The host's loop runs on inside the engine's call, and a callback of the
// host may destroy this object or close the plug-in meanwhile: this code is
// on the stack until the call returns, so both wait for that.
template <typename Body>
void CEngineProxyPlugin::Operate(const Body& body, bool run) noexcept {
    ReleaseParkedModuleHolds();
    const bool ownedBefore = OwnsDefaultContext();
    ModuleHold hold;
    CDestinationPluginAPI* engine = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!m_destroyed) {
            try {
                engine = EngineObject();
            } catch (...) {  // out of memory: no engine object this time
            }
        }
        if (engine != nullptr) {
            ++m_calls;
        }
    }
    if (engine != nullptr) {
        std::uint32_t before = 0, after = 0;
        m_entries->lastOutcome(engine, &before);
        body(engine);
        const KivoOperationOutcome outcome = m_entries->lastOutcome(engine, &after);
        if (after != before) {  // the call took place, not refused as one too many
            NotifyOutcome(this, run, outcome);
        }
        bool last = false;
        {
            std::lock_guard lock(m_mutex);
            last = --m_calls == 0 && m_destroyed;
        }
        if (last) {
            delete this;
        }
    }
    hold.Release(ownedBefore);
}

void CEngineProxyPlugin::Destroy(CPluginAPI* object) noexcept {
    auto* proxy = static_cast<CEngineProxyPlugin*>(object);
    if (proxy == nullptr) {
        return;
    }
    {
        std::lock_guard lock(proxy->m_mutex);
        proxy->m_destroyed = true;
        if (proxy->m_calls > 0) {
            return;  // deleted when the last call returns
        }
    }
    delete proxy;
}

}  // namespace KivoPlugin
