// Both plug-ins loaded as a host loads them: the eight entry points, their
// values, nothing else exported, and a clean unload and reload.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "generalfns.h"
#include "kivo/plugin_api.h"

using namespace KivoPlugin;

namespace {

struct PluginCase {
    const char* file;
    const char* name;
    const char* guid;
};

const PluginCase kPlugins[] = {
    {"KivoEvernotePlugin.dpo", "Evernote", "{E62E8321-A675-4F77-9F38-829EC3FF6C27}"},
    {"KivoBoxPlugin.dpo", "Box", "{1511F4B7-05FC-45BC-920F-5F25F9DA7E55}"},
};

const std::set<std::string> kExports = {
    "CPluginObjectConstructor", "CPluginObjectDestructor", "GetGUID",
    "GetDestinationUserName",   "GetPluginName",           "GetPluginType",
    "IsConfigurable",           "SetWorkingDirectory"};

std::string PathOf(const PluginCase& plugin) {
    return std::string(KIVO_PLUGIN_DIR "/") + plugin.file;
}

std::string Utf8(const char16_t* text) {
    return generalfns::Utf16ToUtf8(text);
}

template <typename T>
T Resolve(void* handle, const char* name) {
    return reinterpret_cast<T>(dlsym(handle, name));
}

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
    EXPECT_TRUE(isConfigurable(0xFFFFFFFFu));
    Resolve<PFN_SetWorkingDirectory>(lib.handle, "SetWorkingDirectory")(u"/tmp");
    Resolve<PFN_SetWorkingDirectory>(lib.handle, "SetWorkingDirectory")(nullptr);

    auto destroy = Resolve<PFN_CPluginObjectDestructor>(lib.handle, "CPluginObjectDestructor");
    destroy(nullptr);  // no effect
    CPluginAPI* object =
        Resolve<PFN_CPluginObjectConstructor>(lib.handle, "CPluginObjectConstructor")();
    ASSERT_NE(object, nullptr);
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
    std::string command = "nm -D --defined-only --format=posix '" + PathOf(GetParam()) + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> found;
    std::array<char, 512> line{};
    while (fgets(line.data(), line.size(), pipe.get()) != nullptr) {
        std::string text(line.data());
        std::string name = text.substr(0, text.find(' '));
        // Version-script nodes are not symbols of ours.
        if (!name.empty() && text.find(" A ") == std::string::npos) {
            found.insert(name);
        }
    }
    EXPECT_EQ(found, kExports);
}

TEST_P(PluginExports, UnloadsAndLoadsAgain) {
    const std::string path = PathOf(GetParam());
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
        if (still != nullptr) {
            dlclose(still);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, PluginExports, testing::ValuesIn(kPlugins),
                         [](const auto& info) { return std::string(info.param.name); });
