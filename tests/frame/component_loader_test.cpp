#include <gtest/gtest.h>

#include <filesystem>

#include "component_loader.h"
#include "destination_plugin.h"
#include "module_path.h"

using namespace KivoPlugin;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/kivo-components-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(m_path); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

int CallAnswer(const ComponentPtr& component) {
    auto answer = reinterpret_cast<int (*)()>(component->Symbol("KivoTestComponentAnswer"));
    return answer != nullptr ? answer() : -1;
}

}  // namespace

TEST(ComponentLoader, SimpleNameOfAnIdentity) {
    const std::pair<const char*, const char*> cases[] = {
        {"Thrift, Version=0.17.0.0, Culture=neutral, PublicKeyToken=null", "Thrift"},
        {"Thrift, Version=0.9.3.0", "Thrift"},
        {"Parcelon", "Parcelon"},
        {"  Evernote ,Version=1.25", "Evernote"},
        {"", ""},
    };
    for (const auto& [identity, name] : cases) {
        EXPECT_EQ(ComponentSimpleName(identity), name) << identity;
    }
}

TEST(ComponentLoader, LoadsFromAFolderOnlyWhenTheFileIsThere) {
    TempDir dir;
    EXPECT_EQ(LoadComponentFromDirectory(dir.Path(), "Thrift, Version=0.17.0.0"), nullptr);

    fs::copy_file(KIVO_TEST_COMPONENT, dir.Path() + "/Thrift.so");
    for (const char* identity : {"Thrift, Version=0.17.0.0, Culture=neutral, PublicKeyToken=null",
                                 "Thrift, Version=0.9.0.0"}) {
        ComponentPtr component = LoadComponentFromDirectory(dir.Path(), identity);
        ASSERT_NE(component, nullptr) << identity;
        EXPECT_EQ(CallAnswer(component), 42);
        EXPECT_EQ(component->Path(), dir.Path() + "/Thrift.so");
    }
}

TEST(ComponentLoader, NamesThatWouldLeaveTheFolderAreRefused) {
    TempDir dir;
    fs::create_directory(dir.Path() + "/sub");
    fs::copy_file(KIVO_TEST_COMPONENT, dir.Path() + "/sub/Evil.so");
    EXPECT_EQ(LoadComponentFromDirectory(dir.Path(), "sub/Evil"), nullptr);
    EXPECT_EQ(LoadComponentFromDirectory(dir.Path() + "/sub", ".."), nullptr);
}

TEST(ComponentLoader, PluginResolverLooksBesideTheModule) {
    // Linked into this test program, the module's folder is the program's.
    std::string folder = ModuleDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::exists(folder + "/frame_tests"));

    const std::string component = folder + "/KivoTestResolved.so";
    fs::remove(component);
    CComponentLoader& loader = CComponentLoader::Instance();
    std::string error;
    EXPECT_EQ(loader.Load("KivoTestResolved, Version=1.0.0.0", &error), nullptr);
    EXPECT_NE(error.find("KivoTestResolved"), std::string::npos);

    fs::copy_file(KIVO_TEST_COMPONENT, component);
    struct Plugin : CKivoDestinationPlugin {
        void ExecutePlugin(WindowHandle, bool) override {}
    };
    std::size_t before = loader.ResolverCount();
    Plugin first, second;  // each constructor registers the resolver
    EXPECT_EQ(loader.ResolverCount(), before + 2);
    ComponentPtr loaded = loader.Load("KivoTestResolved, Version=1.0.0.0", &error);
    fs::remove(component);
    ASSERT_NE(loaded, nullptr) << error;
    EXPECT_EQ(CallAnswer(loaded), 42);
    EXPECT_EQ(loader.Load("KivoTestResolved"), loaded);  // loaded once, then shared
}
