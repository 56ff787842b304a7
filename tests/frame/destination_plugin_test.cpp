#include <gtest/gtest.h>

#include "destination_plugin.h"

using namespace KivoPlugin;

namespace {

class TestDestination : public CKivoDestinationPlugin {
public:
    void ExecutePlugin(WindowHandle, bool) override {}
};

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
    ASSERT_EQ(plugin.Files().size(), 3u);
    EXPECT_EQ(plugin.Files()[0].wsFileName, u"a.pdf");
    EXPECT_EQ(plugin.Files()[1].wsFilePath, u"/scans/b.jpg");
    EXPECT_EQ(plugin.Files()[2].wsFileName, u"c.tiff");
}

TEST(DestinationPlugin, FixedAnswers) {
    TestDestination plugin;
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
