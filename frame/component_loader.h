// Outside components (the Evernote service library, the Parcelon uploader) are
// shared objects loaded at run time by their simple name, each registered
// resolver asked in turn; a resolver loads by absolute path only (the plug-in's
// own folder), never through the system's library search.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace KivoPlugin {

// A loaded component; unloaded when the last reference goes.
class Component {
public:
    Component(void* handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}
    ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    void* Symbol(const char* name) const;
    const std::string& Path() const { return m_path; }

private:
    void* m_handle;
    std::string m_path;
};

using ComponentPtr = std::shared_ptr<Component>;
using ComponentResolver = ComponentPtr (*)(std::string_view identity);

// "Thrift, Version=0.17.0.0, Culture=neutral, PublicKeyToken=null" → "Thrift".
std::string ComponentSimpleName(std::string_view identity);

// Loads `<directory>/<simple name>.so` when that file exists; null otherwise
// (and for a name that could leave the directory, or a relative directory).
ComponentPtr LoadComponentFromDirectory(const std::string& directory, std::string_view identity);

class CComponentLoader {
public:
    static CComponentLoader& Instance();

    // Resolvers are asked in registration order; registering one twice is harmless.
    void AddResolver(ComponentResolver resolver);
    std::size_t ResolverCount() const;

    // The component, loaded once and then shared; null with `error` filled in
    // when no resolver finds it.
    ComponentPtr Load(std::string_view identity, std::string* error = nullptr);

private:
    mutable std::mutex m_mutex;
    std::vector<ComponentResolver> m_resolvers;
    std::vector<std::pair<std::string, ComponentPtr>> m_loaded;
};

}  // namespace KivoPlugin
