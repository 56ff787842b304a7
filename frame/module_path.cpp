#include "module_path.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace KivoPlugin {

std::string ModuleFile() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleFile), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    char resolved[PATH_MAX];
    std::string file = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    return file.starts_with('/') ? file : std::string();
}

std::string ModuleDirectory() {
    const std::string file = ModuleFile();
    std::size_t slash = file.rfind('/');
    // Components load from here by absolute path; a relative answer would
    // follow the current folder.
    if (!file.starts_with('/') || slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

}  // namespace KivoPlugin
