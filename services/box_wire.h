// What Box's wire looks like to both sides of the Parcelon boundary: the
// settings that name Box's hosts (environment variable and default) and the
// paths used on each host. The Box plug-in (box/box_service.h) and its upload
// component (components/parcelon) both stand on it, so they cannot disagree
// on an address; it holds constants and their reading only.
#pragma once

#include <string>

#include "settings.h"

namespace kivo::box_service {

// Hosts, each host[:port].
inline constexpr NamedSetting kAccountHost{"KIVO_BOX_ACCOUNT_HOST", "account.box.com"};
inline constexpr NamedSetting kApiHost{"KIVO_BOX_API_HOST", "api.box.com"};
inline constexpr NamedSetting kUploadHost{"KIVO_BOX_UPLOAD_HOST", "upload.box.com"};
// Named only in the redirect URI, which the sign-in window ends on before
// anything is loaded from it.
inline constexpr NamedSetting kAppHost{"KIVO_BOX_APP_HOST", "app.box.com"};

// On the account host: the sign-in pages.
inline constexpr char kAuthorizePath[] = "/api/oauth2/authorize";
// On the API host: tokens for a code or a refresh token, and the check of a
// name before a file is sent again.
inline constexpr char kTokenPath[] = "/oauth2/token";
inline constexpr char kPreflightPath[] = "/2.0/files/content";
// The root folder's items, by name, one page of as many as Box gives: the
// names a run's files may not take.
inline constexpr char kRootNamesPath[] =
    "/2.0/folders/0/items?fields=name&limit=1000&usemarker=true";
// On the upload host: one-request uploads and upload sessions.
inline constexpr char kUploadPath[] = "/api/2.0/files/content";
inline constexpr char kUploadSessionsPath[] = "/api/2.0/files/upload_sessions";
// After a session's address (kUploadSessionsPath/<session id>), when the
// session's reply names no addresses of its own.
inline constexpr char kCommitPath[] = "/commit";

// The hosts in force.
struct WireSettings {
    std::string accountHost;
    std::string apiHost;
    std::string uploadHost;
    std::string appHost;
};

inline WireSettings ReadWireSettings(const SettingLookup& getenv) {
    return WireSettings{
        .accountHost = ReadSetting(getenv, kAccountHost),
        .apiHost = ReadSetting(getenv, kApiHost),
        .uploadHost = ReadSetting(getenv, kUploadHost),
        .appHost = ReadSetting(getenv, kAppHost),
    };
}

}  // namespace kivo::box_service
