// Everything that ties the Evernote destination to Evernote, in one place: the
// settings that name its host and the registered consumer (environment
// variables and defaults), the paths used on that host, the callback address
// and the plug-in's GUID. It holds constants and their reading only.
#pragma once

#include <string>

#include "settings.h"

namespace kivo::evernote_service {

// host[:port]: www.evernote.com, or sandbox.evernote.com while a new key is tried out.
inline constexpr NamedSetting kHost{"KIVO_EVERNOTE_HOST", "www.evernote.com"};

// The application's registered consumer.
inline constexpr NamedSetting kConsumerKey{"KIVO_EVERNOTE_CONSUMER_KEY", "lumbardtoxenq"};
inline constexpr NamedSetting kConsumerSecret{"KIVO_EVERNOTE_CONSUMER_SECRET", "0a8e6b3c52d4f790"};

// The sign-in builds its addresses in UTF-16, the note upload in UTF-8.
// Both signed token requests (temporary credentials, then the access token).
inline constexpr char16_t kOAuthPath[] = u"/oauth";
// The page where the user allows access; the temporary token follows.
inline constexpr char16_t kAuthorizePath[] = u"/OAuth.action?oauth_token=";
// The callback address sent with each sign-in, which nobody need serve: the
// sign-in window takes the verifier from it before the page loads. The query
// alone tells the window that the sign-in is over.
inline constexpr char16_t kCallbackPage[] = u"/Home.action";
inline constexpr char16_t kCallbackQuery[] = u"?action=oauthCallback";
// The user store, which names the user's note store.
inline constexpr char kUserStorePath[] = "/edam/user";

inline constexpr char16_t kPluginGuid[] = u"{E62E8321-A675-4F77-9F38-829EC3FF6C27}";

// The values in force.
struct Settings {
    std::string host;
    std::string consumerKey;
    std::string consumerSecret;
};

inline Settings ReadSettings(const SettingLookup& getenv) {
    return Settings{
        .host = ReadSetting(getenv, kHost),
        .consumerKey = ReadSetting(getenv, kConsumerKey),
        .consumerSecret = ReadSetting(getenv, kConsumerSecret),
    };
}

}  // namespace kivo::evernote_service
