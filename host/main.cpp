// kivo-host: loads a destination plug-in and drives it as a scan application
// would: language, working directory, optional sign-in, then one run per
// --runs with every file handed over by one SetFileList call each.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <iostream>

#include "generalfns.h"
#include "host_options.h"
#include "plugin_library.h"
#include "version_block_reader.h"

using namespace kivo::host;

namespace {

std::string ToUtf8(const char16_t* text) {
    return text != nullptr ? generalfns::Utf16ToUtf8(text) : std::string();
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + path : path;
}

void PrintInfo(const PluginLibrary& library, KivoPlugin::CDestinationPluginAPI* object) {
    const PluginExports& e = library.Exports();
    auto version = ReadVersionBlock(library.Path());
    std::cout << "name: " << ToUtf8(e.GetPluginName()) << "\n"
              << "guid: " << ToUtf8(e.GetGUID()) << "\n"
              << "type: " << static_cast<unsigned>(e.GetPluginType()) << "\n"
              << "user: " << ToUtf8(e.GetDestinationUserName()) << "\n"
              << "configurable: " << (e.IsConfigurable(0) ? "true" : "false") << "\n"
              << "file types: " << (object != nullptr ? object->SupportedFileTypes() : 0) << "\n"
              << "version: " << version["FileVersionNumber"] << "\n";
}

int Drive(const HostOptions& options) {
    std::string error;
    std::unique_ptr<PluginLibrary> library = PluginLibrary::Open(options.plugin, error);
    if (library == nullptr) {
        std::cerr << "kivo-host: " << error << "\n";
        return 2;
    }
    const PluginExports& e = library->Exports();
    PluginObject object(e.CPluginObjectConstructor(),
                        PluginObjectDeleter{e.CPluginObjectDestructor});
    if (object == nullptr) {
        std::cerr << "kivo-host: the plug-in could not create its object\n";
        return 2;
    }
    // The type tag says which contract the object implements; RTTI does not
    // cross the plug-in boundary reliably, since the plug-in's symbols are private.
    if (e.GetPluginType() != KivoPlugin::KivoPluginTypeDestination) {
        std::cerr << "kivo-host: the plug-in is not a destination\n";
        return 2;
    }
    auto* destination = static_cast<KivoPlugin::CDestinationPluginAPI*>(object.get());
    object->SetUILanguage(options.language);
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) {
        e.SetWorkingDirectory(generalfns::PathToUtf16(cwd).c_str());
    }
    if (options.info) {
        PrintInfo(*library, destination);
    }
    if (options.configure) {
        object->ShowConfigurationUI(0);
    }
    const bool run = !options.files.empty() || (!options.info && !options.configure);
    for (int i = 0; run && i < options.runs; ++i) {
        for (const std::string& file : options.files) {
            // A path is bytes; names that are not UTF-8 must still arrive whole.
            destination->SetFileList(generalfns::PathToUtf16(AbsolutePath(file)).c_str());
        }
        object->ExecutePlugin(options.parent, options.frontPanel);
    }
    object.reset();  // through the plug-in's destructor export, before unloading
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::optional<HostOptions> options = ParseHostOptions(args, error);
    if (!options) {
        std::cerr << "kivo-host: " << error << "\n" << kUsage;
        return 2;
    }
    return Drive(*options);
}
