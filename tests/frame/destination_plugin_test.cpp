#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "destination_plugin.h"

using namespace KivoPlugin;

namespace {

class TestDestination : public CKivoDestinationPlugin {
protected:
    RunEnd RunPlugin(WindowHandle, bool) override { return {}; }
    KivoOperationOutcome SignIn() override { return KivoOutcomeSucceeded; }
};

// Leaves IsConfigurable and ShowConfigurationUI to CPluginAPI, so that the base's own defaults can
// be tested.
class BarePlugin : public CPluginAPI {
public:
    const char16_t* GetGUID() override { return u""; }
    void SetUILanguage(std::uint16_t) override {}
    const char16_t* GetPluginName() override { return u""; }
    void ExecutePlugin(WindowHandle, bool) override {}
};

}  // namespace

TEST(DestinationPlugin, KeepsFilesInCallOrder) {
    TestDestination plugin;
    plugin.SetFileList(u"/scans/a.pdf");
    plugin.SetFileList(u"");
    plugin.SetFileList(nullptr);
    plugin.SetFileList(u"/scans/b.jpg;");
    plugin.SetFileList(u"/scans/c.tiff");
    // Five calls give three files: the empty and the null text add nothing, and the semicolon
    // after b.jpg is cut off.
    ASSERT_EQ(plugin.Files().size(), 3u);
    EXPECT_EQ(plugin.Files()[0].wsFileName, u"a.pdf");
    EXPECT_EQ(plugin.Files()[1].wsFilePath, u"/scans/b.jpg");
    EXPECT_EQ(plugin.Files()[2].wsFileName, u"c.tiff");
}

TEST(DestinationPlugin, FixedAnswers) {
    TestDestination plugin;
    // The answer is the same for 0 and 12345, so it does not hang on the window handle.
    EXPECT_TRUE(plugin.IsConfigurable(0));
    EXPECT_TRUE(plugin.IsConfigurable(12345));
    EXPECT_EQ(plugin.SupportedFileTypes(), 255u);
    EXPECT_EQ(std::u16string(plugin.GetDestinationUserName()), u"Not yet specified");
    EXPECT_EQ(plugin.GetUILanguage(), 0);
    plugin.SetUILanguage(1031);
    EXPECT_EQ(plugin.GetUILanguage(), 1031);
}

TEST(DestinationPlugin, BaseContractDefaults) {
    BarePlugin bare;
    EXPECT_FALSE(bare.IsConfigurable(0));
    bare.ShowConfigurationUI(0);  // does nothing
    EXPECT_EQ(CPluginAPI::m_PluginType, 1u);
}

namespace {

std::vector<std::u16string> Paths(const std::vector<FileList>& files) {
    std::vector<std::u16string> paths;
    for (const auto& file : files) {
        paths.push_back(file.wsFilePath);
    }
    return paths;
}

// What became of a destination while the host called back into it.
struct Journal {
    int runs = 0;
    int signIns = 0;
    bool destroyed = false;
    std::vector<std::u16string> runFiles;  // the run's list, after the callback
};

// A destination whose run or sign-in lets the host call in, as the host's
// loop does while the windows are up.
class CalledBack : public CKivoDestinationPlugin {
public:
    using Callback = std::function<void(CalledBack&)>;
    // Either callback may be null, which means that no call comes in at that point. The journal is
    // held by reference and must outlive the plug-in, whose destructor still writes to it.
    CalledBack(Journal& journal, Callback inRun, Callback inSignIn, bool keepFiles)
        : m_journal(journal),
          m_inRun(std::move(inRun)),
          m_inSignIn(std::move(inSignIn)),
          m_keepFiles(keepFiles) {}
    ~CalledBack() override { m_journal.destroyed = true; }

protected:
    RunEnd RunPlugin(WindowHandle, bool) override {
        ++m_journal.runs;
        SignIn();  // as the deliverables do when no token is held
        if (auto callback = std::exchange(m_inRun, nullptr)) {
            callback(*this);
        }
        m_journal.runFiles = Paths(m_fileList);
        // An outcome of its own, to tell the run's from anything else.
        return {m_keepFiles ? AfterRun::KeepFiles : AfterRun::DropTakenFiles, KivoOutcomeCancelled};
    }
    KivoOperationOutcome SignIn() override {
        ++m_journal.signIns;
        if (auto callback = std::exchange(m_inSignIn, nullptr)) {
            callback(*this);
        }
        return KivoOutcomeSucceeded;
    }

private:
    Journal& m_journal;
    Callback m_inRun;
    Callback m_inSignIn;
    bool m_keepFiles;
};

}  // namespace

// Each call the host may make from its loop while a run or a sign-in is under
// way: none disturbs the run, a file handed over waits for the next run, a
// second run or sign-in has no effect, and destroying the object waits for
// the end of the run.
TEST(DestinationPlugin, HostCallingBackDuringARunOrSignIn) {
    using Callback = CalledBack::Callback;
    const Callback handOver = [](CalledBack& p) { p.SetFileList(u"/scans/late.pdf"); };
    const Callback execute = [](CalledBack& p) {
        p.SetFileList(u"/scans/late.pdf");
        p.ExecutePlugin(0, false);
    };
    const Callback configure = [](CalledBack& p) { p.ShowConfigurationUI(0); };
    const Callback destroy = [](CalledBack& p) { CKivoDestinationPlugin::Destroy(&p); };
    struct Case {
        const char* what;
        Callback inRun, inSignIn;
        bool keepFiles;
        bool destroyed;
        std::vector<std::u16string> left;  // the files after the run, when not destroyed
    };
    const std::vector<std::u16string> ab = {u"/scans/a.pdf", u"/scans/b.pdf"};
    const std::vector<std::u16string> late = {u"/scans/late.pdf"};
    const std::vector<std::u16string> all = {u"/scans/a.pdf", u"/scans/b.pdf", u"/scans/late.pdf"};
    const Case cases[] = {
        {"hand-over during the run", handOver, nullptr, false, false, late},
        {"hand-over during the sign-in", nullptr, handOver, false, false, late},
        {"hand-over, files kept by the run", handOver, nullptr, true, false, all},
        {"another run during the run", execute, nullptr, false, false, late},
        {"another run during the sign-in", nullptr, execute, false, false, late},
        {"a sign-in during the run", configure, nullptr, false, false, {}},
        {"a sign-in during the sign-in", nullptr, configure, false, false, {}},
        {"destroyed during the run", destroy, nullptr, false, true, {}},
        {"destroyed during the sign-in", nullptr, destroy, false, true, {}},
    };
    for (const Case& c : cases) {
        Journal journal;
        auto* plugin = new CalledBack(journal, c.inRun, c.inSignIn, c.keepFiles);
        plugin->SetFileList(u"/scans/a.pdf");
        plugin->SetFileList(u"/scans/b.pdf");
        plugin->ExecutePlugin(0, false);
        EXPECT_EQ(journal.runs, 1) << c.what;
        EXPECT_EQ(journal.signIns, 1) << c.what;
        EXPECT_EQ(journal.runFiles, ab) << c.what << ": the run's own files";
        EXPECT_EQ(journal.destroyed, c.destroyed) << c.what;
        if (!journal.destroyed) {
            EXPECT_EQ(Paths(plugin->Files()), c.left) << c.what;
            // The calls that had no effect are not counted as operations.
            EXPECT_EQ(plugin->Operations(), 1u) << c.what;
            EXPECT_EQ(plugin->LastOutcome(), KivoOutcomeCancelled) << c.what;
            CKivoDestinationPlugin::Destroy(plugin);
            EXPECT_TRUE(journal.destroyed) << c.what;
        }
    }
}

// The same through the host's own sign-in call.
TEST(DestinationPlugin, HostCallingBackDuringItsOwnSignIn) {
    for (bool destroy : {false, true}) {
        Journal journal;
        auto* plugin = new CalledBack(
            journal, nullptr,
            [destroy](CalledBack& p) {
                p.ShowConfigurationUI(0);
                p.ExecutePlugin(0, false);
                if (destroy) {
                    CKivoDestinationPlugin::Destroy(&p);
                }
            },
            false);
        plugin->SetFileList(u"/scans/a.pdf");
        plugin->ShowConfigurationUI(0);
        EXPECT_EQ(journal.signIns, 1);
        EXPECT_EQ(journal.runs, 0);
        EXPECT_EQ(journal.destroyed, destroy);
        if (!destroy) {
            EXPECT_EQ(Paths(plugin->Files()), std::vector<std::u16string>{u"/scans/a.pdf"});
            EXPECT_EQ(plugin->Operations(), 1u);
            EXPECT_EQ(plugin->LastOutcome(), KivoOutcomeSucceeded);
            CKivoDestinationPlugin::Destroy(plugin);
        }
    }
}
