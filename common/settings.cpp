#include "settings.h"

#include <cstdlib>

namespace kivo {
namespace {

constexpr NamedSetting kCaFile{"KIVO_CA_FILE", ""};
constexpr NamedSetting kPrivateSignIn{"KIVO_PRIVATE_SIGN_IN", "0"};

// Any value but 0 asks for it: a mistyped value errs on the private side.
bool Flag(const SettingLookup& getenv, const NamedSetting& setting) {
    return ReadSetting(getenv, setting) != "0";
}

// Read at load so that every request of the plug-in's life sees the same values.
const Settings g_settings = ReadSettings(ProcessEnvironment);

}  // namespace

std::string ReadSetting(const SettingLookup& getenv, const NamedSetting& setting) {
    const char* value = getenv(setting.variable);
    return (value != nullptr && *value != '\0') ? value : setting.fallback;
}

const char* ProcessEnvironment(const char* name) {
    return std::getenv(name);
}

Settings ReadSettings(const SettingLookup& getenv) {
    return Settings{
        .caFile = ReadSetting(getenv, kCaFile),
        .privateSignIn = Flag(getenv, kPrivateSignIn),
    };
}

const Settings& GetSettings() {
    return g_settings;
}

}  // namespace kivo
