// A scan application's side of the Kivo plug-in contract, in one file: load a
// destination plug-in from the installed plug-in folder, hand it files, run it.
//
//   make                      # pkg-config kivo-plugin gives the header and the folder
//   ./send-files KivoBoxPlugin.dpo scan1.pdf scan2.jpg
//
// The plug-in signs the user in when it must, uploads the files under its
// progress window and ends with its own message.
#include <dlfcn.h>
#include <kivo/plugin_api.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Text crosses the contract as UTF-16; paths here are taken as UTF-8.
std::u16string Utf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = text[i];
        const int length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + k < text.size(); ++k) {
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += length;
        if (code >= 0x10000) {  // a surrogate pair
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

template <typename Function>
Function Entry(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PLUGIN FILE...\n(PLUGIN: a file in %s)\n", argv[0],
                     KIVO_PLUGIN_DIR);
        return 2;
    }
    // Plug-ins are loaded by absolute path from their folder: each loads its
    // engine and components from the folder it lies in.
    const std::string path = std::string(KIVO_PLUGIN_DIR) + "/" + argv[1];
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    using namespace KivoPlugin;
    auto create = Entry<PFN_CPluginObjectConstructor>(library, "CPluginObjectConstructor");
    auto destroy = Entry<PFN_CPluginObjectDestructor>(library, "CPluginObjectDestructor");
    auto type = Entry<PFN_GetPluginType>(library, "GetPluginType");
    auto setWorkingDirectory = Entry<PFN_SetWorkingDirectory>(library, "SetWorkingDirectory");
    if (create == nullptr || destroy == nullptr || type == nullptr ||
        setWorkingDirectory == nullptr || type() != KivoPluginTypeDestination) {
        std::fprintf(stderr, "%s is not a destination plug-in\n", path.c_str());
        dlclose(library);
        return 2;
    }

    // The type tag, not RTTI, says the object is a destination.
    auto* plugin = static_cast<CDestinationPluginAPI*>(create());
    if (plugin == nullptr) {
        dlclose(library);
        return 2;
    }
    plugin->SetUILanguage(0);  // the LANGID of the application's layout; texts follow the locale
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) != nullptr) {
        setWorkingDirectory(Utf16(folder).c_str());
    }
    // One call per file, each with its absolute path.
    for (int i = 2; i < argc; ++i) {
        char file[PATH_MAX];
        plugin->SetFileList(Utf16(realpath(argv[i], file) != nullptr ? file : argv[i]).c_str());
    }
    // No window of ours to own the plug-in's windows (an X11 window id, 0 = none);
    // false: with the progress window. Returns when the run has ended.
    plugin->ExecutePlugin(0, false);

    destroy(plugin);  // through the plug-in's own export, before the library goes
    dlclose(library);
    return 0;
}
