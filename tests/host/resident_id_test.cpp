/*
 * Checks how a send is matched to a resident host. The environment is reduced to the settings that
 * matter, and these and the plug-in's path yield an application id. Two further tables cover the
 * minutes a sign-in is kept and the command lines that may go to a resident host.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <vector>

#include "host_options.h"
#include "resident_id.h"

using namespace kivo::host;

// Sends with the same plug-in and settings meet in one resident host; any
// setting that changes what a run does or where it shows makes another.
TEST(ResidentHost, OneIdPerPluginAndSettings) {
    std::vector<std::string> texts = {
        "PATH=/usr/bin", "KIVO_BOX_API_HOST=127.0.0.1:1", "DISPLAY=:0",
        "TERM=xterm",    "XDG_DATA_HOME=/home/a",         "LC_ALL=de_DE.UTF-8"};
    // The pointers lead into the strings of texts, so that vector must stay unchanged until
    // ResidentSettings has read them. A null pointer ends the list, as in a process environment.
    std::vector<char*> environ;
    for (std::string& text : texts) {
        environ.push_back(text.data());
    }
    environ.push_back(nullptr);
    const Environment settings = ResidentSettings(environ.data());
    // PATH and TERM are dropped, and the rest comes back sorted by name, not in the order given.
    // The change to other[1] below relies on that order to hit KIVO_BOX_API_HOST.
    EXPECT_EQ(settings, (Environment{{"DISPLAY", ":0"},
                                     {"KIVO_BOX_API_HOST", "127.0.0.1:1"},
                                     {"LC_ALL", "de_DE.UTF-8"},
                                     {"XDG_DATA_HOME", "/home/a"}}));

    const std::string box = ResidentApplicationId("/p/KivoBoxPlugin.dpo", settings);
    EXPECT_TRUE(g_application_id_is_valid(box.c_str())) << box;
    EXPECT_TRUE(box.starts_with("io.kivo.Host.pKivoBoxPlugin.s")) << box;
    EXPECT_EQ(ResidentApplicationId("/p/KivoBoxPlugin.dpo", settings), box);
    Environment other = settings;
    other[1].second = "127.0.0.1:2";
    // Each id differs from the first in one thing: the plug-in's file name, its folder, or the
    // value of one setting.
    for (const std::string& id : {ResidentApplicationId("/p/KivoEvernotePlugin.dpo", settings),
                                  ResidentApplicationId("/q/KivoBoxPlugin.dpo", settings),
                                  ResidentApplicationId("/p/KivoBoxPlugin.dpo", other)}) {
        EXPECT_NE(id, box);
        EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << id;
    }
    // Whatever a plug-in's file is called, the id stays one GLib takes.
    for (const char* odd : {"/p/9 lives.dpo", "/p/.dpo", "/p/a-b.c.dpo"}) {
        const std::string id = ResidentApplicationId(odd, settings);
        EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << odd << ": " << id;
    }
}

// Unset and empty both mean 30 minutes, while 0 is a value of its own. The range ends at 1440; a
// sign, a unit or a number too large gives no value instead of a clamped one.
TEST(ResidentHost, SignedInMinutes) {
    const std::pair<const char*, std::optional<unsigned>> cases[] = {
        {nullptr, 30u},
        {"", 30u},
        {"0", 0u},
        {"5", 5u},
        {"1440", 1440u},
        {"1441", std::nullopt},
        {"-1", std::nullopt},
        {"5m", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, minutes] : cases) {
        EXPECT_EQ(SignedInMinutes(text), minutes) << (text ? text : "unset");
    }
}

// Only a plain send goes to the resident host: the options that play another
// host keep the plug-in in the process that was given them.
TEST(ResidentHost, PlainSends) {
    // A plain send needs at least one file; a language or the front panel leaves it plain.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"KivoBoxPlugin", "a.pdf"}, true},
        {{"--lang", "1031", "--front-panel", "KivoBoxPlugin", "a.pdf", "b.pdf"}, true},
        {{"KivoBoxPlugin"}, false},
        {{"--info", "KivoBoxPlugin", "a.pdf"}, false},
        {{"--configure", "KivoBoxPlugin", "a.pdf"}, false},
        {{"--parent", "7", "KivoBoxPlugin", "a.pdf"}, false},
        {{"--runs", "2", "KivoBoxPlugin", "a.pdf"}, false},
        {{"--from-thread", "KivoBoxPlugin", "a.pdf"}, false},
        {{"--reenter", "configure", "KivoBoxPlugin", "a.pdf"}, false},
        {{"--sign-out", "KivoBoxPlugin"}, false},
    };
    for (const auto& [args, plain] : cases) {
        std::string error;
        const auto options = ParseHostOptions(args, error);
        ASSERT_TRUE(options) << args[0] << ": " << error;
        EXPECT_EQ(IsPlainSend(*options), plain) << args[0];
    }
    // Signing out together with a file is already refused by the parser, so IsPlainSend never sees
    // that combination.
    std::string error;
    EXPECT_FALSE(ParseHostOptions({"--sign-out", "KivoBoxPlugin", "a.pdf"}, error));
}
