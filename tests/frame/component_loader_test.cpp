#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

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

// Gives -1 when the symbol is missing, which cannot be mistaken for the 42 the test component
// returns.
int CallAnswer(const ComponentPtr& component) {
    auto answer = reinterpret_cast<int (*)()>(component->Symbol("KivoTestComponentAnswer"));
    return answer != nullptr ? answer() : -1;
}

}  // namespace

// The name is what stands before the first comma, with the spaces around it dropped: "  Evernote
// ,Version=1.25" gives "Evernote".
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
    // Both versions must find the same Thrift.so, so the version in the identity plays no part in
    // the choice of file.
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
    // The file really exists at the refused path, so the null for "sub/Evil" cannot come from a
    // missing file.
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
    // A copy left by an earlier run would make the first load below succeed.
    fs::remove(component);
    CComponentLoader& loader = CComponentLoader::Instance();
    std::string error;
    EXPECT_EQ(loader.Load("KivoTestResolved, Version=1.0.0.0", &error), nullptr);
    EXPECT_NE(error.find("KivoTestResolved"), std::string::npos);

    fs::copy_file(KIVO_TEST_COMPONENT, component);
    struct Plugin : CKivoDestinationPlugin {
        RunEnd RunPlugin(WindowHandle, bool) override { return {}; }
        KivoOperationOutcome SignIn() override { return KivoOutcomeSucceeded; }
    };
    std::size_t before = loader.ResolverCount();
    Plugin first, second;  // each constructor registers the resolver
    EXPECT_EQ(loader.ResolverCount(), before + 2);
    ComponentPtr loaded = loader.Load("KivoTestResolved, Version=1.0.0.0", &error);
    // Removed before the assertion, so a failed load leaves no file behind; the mapped library
    // stays usable after its file is unlinked.
    fs::remove(component);
    ASSERT_NE(loaded, nullptr) << error;
    EXPECT_EQ(CallAnswer(loaded), 42);
    EXPECT_EQ(loader.Load("KivoTestResolved"), loaded);  // loaded once, then shared
}

// Runs in a child with a planted component in its current folder and an empty
// entry (the current folder) in the library search path.
TEST(ComponentLoader, PlantedChild) {
    if (std::getenv("KIVO_PLANTED_CHILD") == nullptr) {
        GTEST_SKIP() << "runs only as the child of PlantedLibraryInTheSearchPathIsNeverLoaded";
    }
    struct Plugin : CKivoDestinationPlugin {
        RunEnd RunPlugin(WindowHandle, bool) override { return {}; }
        KivoOperationOutcome SignIn() override { return KivoOutcomeSucceeded; }
    } plugin;  // registers the resolver of the plug-in's own folder
    std::string error;
    EXPECT_EQ(CComponentLoader::Instance().Load("Parcelon", &error), nullptr);
}

TEST(ComponentLoader, PlantedLibraryInTheSearchPathIsNeverLoaded) {
    // Before, the bare name went to the system's search first, which took
    // ./Parcelon.so through the empty LD_LIBRARY_PATH entry.
    TempDir dir;
    fs::copy_file(KIVO_TEST_COMPONENT, dir.Path() + "/Parcelon.so");
    const std::string marker = dir.Path() + "/planted-ran";
    std::string self = fs::read_symlink("/proc/self/exe");
    // This is the child's whole environment. The search path is read when a process starts, which
    // is why a child is needed.
    std::vector<std::string> env = {"KIVO_PLANTED_CHILD=1", "LD_LIBRARY_PATH=:/nowhere",
                                    "KIVO_TEST_COMPONENT_MARKER=" + marker};
    std::vector<char*> envp;
    for (std::string& e : env) {
        // These pointers lead into the strings of env, so env must stay unchanged until the spawn.
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=ComponentLoader.PlantedChild";
    char* argv[] = {self.data(), filter.data(), nullptr};
    const fs::path before = fs::current_path();
    // The child inherits the current folder, so it is changed only around the spawn and put back
    // before any assertion can leave the test.
    fs::current_path(dir.Path());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data());
    fs::current_path(before);
    ASSERT_EQ(rc, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The component's load-time constructor creates the marker, so this catches a library that was
    // loaded even if the loader then returned null.
    EXPECT_FALSE(fs::exists(marker)) << "the planted library ran";
}
