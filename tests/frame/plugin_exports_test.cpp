// Both plug-ins loaded as a host loads them: the eight entry points, their
// values, nothing else exported, and a clean unload and reload. Each case runs
// in a process of its own, so "not mapped" means not mapped by this plug-in.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "generalfns.h"
#include "kivo/plugin_api.h"

using namespace KivoPlugin;

namespace {

// What one plug-in must answer: its file name within KIVO_PLUGIN_DIR, the name it reports and its
// GUID as text with braces. The name also labels the test case.
struct PluginCase {
    const char* file;
    const char* name;
    const char* guid;
};

const PluginCase kPlugins[] = {
    {"KivoEvernotePlugin.dpo", "Evernote", "{E62E8321-A675-4F77-9F38-829EC3FF6C27}"},
    {"KivoBoxPlugin.dpo", "Box", "{1511F4B7-05FC-45BC-920F-5F25F9DA7E55}"},
};

// The full list of symbols the plug-in file may define for others. It is compared as a set, so
// order does not matter, but one symbol more or less fails ExportsNothingElse.
const std::set<std::string> kExports = {
    "CPluginObjectConstructor", "CPluginObjectDestructor", "GetGUID",
    "GetDestinationUserName",   "GetPluginName",           "GetPluginType",
    "IsConfigurable",           "SetWorkingDirectory",     "KivoSetOutcomeObserver",
    "KivoCancelOperations"};

// The same full list for the engine library that lies beside each plug-in.
const std::set<std::string> kEngineExports = {
    "KivoEngineCreateObject", "KivoEngineDestroyObject", "KivoEngineSetWorkingDirectory",
    "KivoEngineLastOutcome", "KivoEngineCancelOperations"};

std::string PathOf(const PluginCase& plugin) {
    return std::string(KIVO_PLUGIN_DIR "/") + plugin.file;
}

// Cuts the four characters of ".dpo" and adds the engine's ending, so KivoBoxPlugin.dpo becomes
// KivoBoxPluginEngine.so in the same folder. A plug-in file with an extension of another length
// would give a wrong path.
std::string EnginePathOf(const PluginCase& plugin) {
    std::string path = PathOf(plugin);
    return path.substr(0, path.size() - 4) + "Engine.so";
}

// RTLD_NOLOAD returns a handle only for a library that is already in the process, so asking does
// not load it. A handle found this way counts as one more reference and must be closed, or the
// question itself would keep the library mapped.
bool Mapped(const std::string& library) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

// The dynamic symbols a library defines.
std::set<std::string> DefinedExports(const std::string& path) {
    std::string command = "nm -D --defined-only --format=posix '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::set<std::string> found;
    if (pipe == nullptr) {
        return found;
    }
    std::array<char, 512> line{};
    while (fgets(line.data(), line.size(), pipe.get()) != nullptr) {
        std::string text(line.data());
        // In the posix format a line starts with the symbol's name, followed by a space, its type
        // letter and its value, so the text up to the first space is the name.
        std::string name = text.substr(0, text.find(' '));
        // Version-script nodes are not symbols of ours.
        if (!name.empty() && text.find(" A ") == std::string::npos) {
            found.insert(name);
        }
    }
    return found;
}

// Standard error of the calls in `body`, which this process writes to a file meanwhile.
template <typename F>
std::string StandardErrorOf(F body) {
    // The process id in the name keeps cases that run at the same time in separate processes from
    // sharing a file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kivo-stderr-" + std::to_string(getpid()));
    // Text still buffered from before goes to the real standard error, not into the capture.
    fflush(stderr);
    // The copy keeps the original standard error open while descriptor 2 points to the file.
    // Redirecting the descriptor, not the stream, also catches writes that bypass stdio.
    const int saved = dup(2);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    body();
    // Flushed while descriptor 2 still leads to the file; after the switch back, buffered text
    // would miss the capture.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    return text;
}

std::string Utf8(const char16_t* text) {
    return generalfns::Utf16ToUtf8(text);
}

// T must match the entry point's real signature, as the cast checks nothing. A name that is not
// found gives null.
template <typename T>
T Resolve(void* handle, const char* name) {
    return reinterpret_cast<T>(dlsym(handle, name));
}

// Holds one reference to a loaded library for the length of a scope. The handle is null when
// loading failed, so tests check it first. Objects made by the library must be destroyed before
// this goes, because their code lives in it, and it must not be copied, since each copy would
// close the same handle.
struct Library {
    explicit Library(const std::string& path)
        : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    void* handle;
};

class PluginExports : public testing::TestWithParam<PluginCase> {};

}  // namespace

TEST_P(PluginExports, EntryPointsAnswerAsTheContractSays) {
    const PluginCase& plugin = GetParam();
    Library lib(PathOf(plugin));
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    for (const std::string& name : kExports) {
        EXPECT_NE(dlsym(lib.handle, name.c_str()), nullptr) << name;
    }
    EXPECT_EQ(Utf8(Resolve<PFN_GetText>(lib.handle, "GetGUID")()), plugin.guid);
    EXPECT_EQ(Utf8(Resolve<PFN_GetText>(lib.handle, "GetPluginName")()), plugin.name);
    EXPECT_EQ(Utf8(Resolve<PFN_GetText>(lib.handle, "GetDestinationUserName")()),
              "Not yet specified");
    EXPECT_EQ(Resolve<PFN_GetPluginType>(lib.handle, "GetPluginType")(), 1u);
    auto isConfigurable = Resolve<PFN_IsConfigurable>(lib.handle, "IsConfigurable");
    EXPECT_TRUE(isConfigurable(0));
    // The extremes of a 32-bit value, 0 and 0xFFFFFFFF, get the same answer.
    EXPECT_TRUE(isConfigurable(0xFFFFFFFFu));
    Resolve<PFN_SetWorkingDirectory>(lib.handle, "SetWorkingDirectory")(u"/tmp");
    Resolve<PFN_SetWorkingDirectory>(lib.handle, "SetWorkingDirectory")(nullptr);

    auto destroy = Resolve<PFN_CPluginObjectDestructor>(lib.handle, "CPluginObjectDestructor");
    destroy(nullptr);  // no effect
    CPluginAPI* object =
        Resolve<PFN_CPluginObjectConstructor>(lib.handle, "CPluginObjectConstructor")();
    ASSERT_NE(object, nullptr);
    // The constructor returns the base type; the calls for files and user name need the derived
    // interface that the object implements.
    auto* destination = static_cast<CDestinationPluginAPI*>(object);
    EXPECT_EQ(Utf8(object->GetGUID()), plugin.guid);
    EXPECT_EQ(Utf8(object->GetPluginName()), plugin.name);
    EXPECT_TRUE(object->IsConfigurable(7));
    EXPECT_EQ(destination->SupportedFileTypes(), 255u);
    EXPECT_EQ(Utf8(destination->GetDestinationUserName()), "Not yet specified");
    object->SetUILanguage(1041);
    EXPECT_EQ(object->GetUILanguage(), 1041);
    destroy(object);
}

TEST_P(PluginExports, ExportsNothingElse) {
    EXPECT_EQ(DefinedExports(PathOf(GetParam())), kExports);
    EXPECT_EQ(DefinedExports(EnginePathOf(GetParam())), kEngineExports);
}

// What a host asks before any run maps neither the engine nor what it links.
TEST_P(PluginExports, AnswersWithoutItsEngine) {
    Library lib(PathOf(GetParam()));
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    Resolve<PFN_SetWorkingDirectory>(lib.handle, "SetWorkingDirectory")(u"/tmp");
    CPluginAPI* object =
        Resolve<PFN_CPluginObjectConstructor>(lib.handle, "CPluginObjectConstructor")();
    ASSERT_NE(object, nullptr);
    auto* destination = static_cast<CDestinationPluginAPI*>(object);
    object->SetUILanguage(1031);
    EXPECT_EQ(Utf8(object->GetPluginName()), GetParam().name);
    EXPECT_EQ(destination->SupportedFileTypes(), 255u);
    destination->SetFileList(u"/tmp/scan0001.pdf");
    // Nothing can be under way, and asking does not load the engine either.
    EXPECT_EQ(Resolve<PFN_KivoCancelOperations>(lib.handle, kCancelOperations)(), 0);
    // Checked while the object still exists and after a file was handed over, so neither of these
    // brings the engine in.
    EXPECT_FALSE(Mapped(EnginePathOf(GetParam())));
    for (const char* library : {"libgtk-3.so.0", "libwebkit2gtk-4.1.so.0"}) {
        EXPECT_FALSE(Mapped(library)) << library;
    }
    Resolve<PFN_CPluginObjectDestructor>(lib.handle, "CPluginObjectDestructor")(object);
}

// A plug-in copied without its engine: a run or a sign-in does nothing and
// says why, and the plug-in still unloads.
TEST_P(PluginExports, WithoutItsEngineARunSaysWhy) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/kivo-front-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string alone = std::string(folder) + "/" + GetParam().file;
    // Only the plug-in file is copied, so no engine lies beside it in the new folder.
    std::filesystem::copy_file(PathOf(GetParam()), alone);
    {
        Library lib(alone);
        ASSERT_NE(lib.handle, nullptr) << dlerror();
        CPluginAPI* object =
            Resolve<PFN_CPluginObjectConstructor>(lib.handle, "CPluginObjectConstructor")();
        ASSERT_NE(object, nullptr);
        static_cast<CDestinationPluginAPI*>(object)->SetFileList(u"/tmp/scan0001.pdf");
        // Both calls run inside one capture, so the text checked below is what the run and the
        // sign-in wrote together.
        const std::string said = StandardErrorOf([object] {
            object->ExecutePlugin(0, true);
            object->ShowConfigurationUI(0);
        });
        EXPECT_NE(said.find("the plug-in's engine could not be loaded"), std::string::npos) << said;
        EXPECT_NE(said.find("Engine.so"), std::string::npos) << said;
        Resolve<PFN_CPluginObjectDestructor>(lib.handle, "CPluginObjectDestructor")(object);
    }
    // Reached after the inner scope has closed the library, so nothing in the folder is still in
    // use.
    std::filesystem::remove_all(folder);
}

TEST_P(PluginExports, UnloadsAndLoadsAgain) {
    const std::string path = PathOf(GetParam());
    // The second round shows that a load after a complete unload works like the first.
    for (int round = 0; round < 2; ++round) {
        {
            Library lib(path);
            ASSERT_NE(lib.handle, nullptr) << dlerror();
            CPluginAPI* object =
                Resolve<PFN_CPluginObjectConstructor>(lib.handle, "CPluginObjectConstructor")();
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(Utf8(object->GetPluginName()), GetParam().name);
            Resolve<PFN_CPluginObjectDestructor>(lib.handle, "CPluginObjectDestructor")(object);
        }
        // Gone from the process once the last handle is closed.
        void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr) << "round " << round;
        // The probe took a reference of its own if the library was still there; dropping it keeps
        // one failed round from spoiling the next.
        if (still != nullptr) {
            dlclose(still);
        }
    }
}

// Runs each test once for each plug-in and ends the test's name with the plug-in's, as in
// UnloadsAndLoadsAgain/Box. These names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(BothPlugins, PluginExports, testing::ValuesIn(kPlugins),
                         [](const auto& info) { return std::string(info.param.name); });
