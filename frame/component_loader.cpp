#include "component_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace KivoPlugin {

Component::~Component() {
    if (m_handle != nullptr) {
        dlclose(m_handle);
    }
}

void* Component::Symbol(const char* name) const {
    return dlsym(m_handle, name);
}

std::string ComponentSimpleName(std::string_view identity) {
    std::string_view name = identity.substr(0, identity.find(','));
    std::size_t first = name.find_first_not_of(" \t");
    std::size_t last = name.find_last_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(name.substr(first, last - first + 1));
}

namespace {

// A simple name is a file name, never a path.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

ComponentPtr Open(const std::string& file) {
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return nullptr;
    }
    return std::make_shared<Component>(handle, file);
}

}  // namespace

ComponentPtr LoadComponentFromDirectory(const std::string& directory, std::string_view identity) {
    std::string name = ComponentSimpleName(identity);
    if (!IsPlainName(name) || !directory.starts_with('/')) {
        return nullptr;  // a relative folder would depend on the current one
    }
    std::string candidate = directory + "/" + name + ".so";
    struct stat st {};
    if (stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return nullptr;
    }
    return Open(candidate);
}

CComponentLoader& CComponentLoader::Instance() {
    static CComponentLoader loader;
    return loader;
}

void CComponentLoader::AddResolver(ComponentResolver resolver) {
    std::lock_guard lock(m_mutex);
    m_resolvers.push_back(resolver);
}

std::size_t CComponentLoader::ResolverCount() const {
    std::lock_guard lock(m_mutex);
    return m_resolvers.size();
}

ComponentPtr CComponentLoader::Load(std::string_view identity, std::string* error) {
    std::string name = ComponentSimpleName(identity);
    std::lock_guard lock(m_mutex);
    for (const auto& [loadedName, component] : m_loaded) {
        if (loadedName == name) {
            return component;
        }
    }
    // Never by bare name: the system's search would take a library planted in
    // any folder of the search path (an empty entry is the current folder),
    // and a component runs with the user's tokens and the client secret.
    ComponentPtr component;
    for (ComponentResolver resolver : m_resolvers) {
        if (component != nullptr) {
            break;
        }
        component = resolver(identity);
    }
    if (component == nullptr) {
        if (error != nullptr) {
            *error = "Could not load the component '" + name + "'.";
        }
        return nullptr;
    }
    m_loaded.emplace_back(name, component);
    return component;
}

}  // namespace KivoPlugin
