// The Parcelon upload component as the Box plug-in sees it. The component is
// loaded at run time from the plug-in's folder; when it cannot be loaded the
// upload fails like any other, with status "0".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Parcelon {

struct BoxArguments {
    std::u16string ClientID;
    std::u16string ClientSecret;
    std::u16string AccessToken;  // in: the pair to use; out: the pair to keep
    std::u16string RefreshToken;
    std::u16string FilePath;
    std::u16string OutputFileName;
    std::u16string RedirectUrl;
    // The file opened for reading, which the component reads instead of the
    // path (-1: it opens FilePath itself).
    int FileDescriptor = -1;
    // The name the run's check found free (BoxNameCheck::NameNumbers), or -1.
    int NameNumber = -1;
    bool AccessTokenChanged = false;  // the component refreshed the pair
};

// What the plug-in follows of one upload, from the component's threads.
struct BoxUploadFollower {
    std::function<void(std::uint64_t bytesSent)> sent;
    std::function<bool()> cancelled;
};

struct BoxUploadResponse {
    std::u16string ErrorCode;
    std::u16string ErrorStatus;  // HTTP status as decimal digits, "0" without a reply
    std::u16string ErrorMessage;
    std::u16string ErrorSource;     // u"token", u"upload", or empty without a usable reply
    std::u16string ErrorCall;       // the request that failed, as Box's API names it
    std::u16string ErrorRequestId;  // Box's id of it, when it sent one
    // The file may have been stored all the same: whether it was is not known.
    bool OutcomeUnknown = false;
};

// A file of a run, as its name is checked: the name it is to get, its size.
struct BoxRunFile {
    std::u16string Name;
    std::uint64_t Size = 0;
    std::u16string FilePath;  // where it is (empty: not said)
};

class BoxUploaderHelper {
public:
    BoxArguments boxArgs;
    BoxUploadResponse boxResponse;

    // Uploads boxArgs.FilePath; true on success. Never throws.
    bool CallBoxUpload(const BoxUploadFollower* follower = nullptr);

    // With boxArgs' client and token pair: the name number each of `files`
    // can take (as BoxArguments::NameNumber, -1 where not known), all asked
    // at once; the pair may change as for an upload (AccessTokenChanged).
    // Empty when the component cannot check names. Only the follower's
    // cancel is asked. Never throws.
    std::vector<int> CheckNames(const std::vector<BoxRunFile>& files,
                                const BoxUploadFollower* follower = nullptr);

    // Opens the connections the uploads of `files` will want; nothing of the
    // user's goes. Returns when they are made or failed (ten seconds at
    // most) or the follower cancels. Never throws.
    static void OpenConnections(const std::vector<BoxRunFile>& files,
                                const BoxUploadFollower* follower = nullptr);
};

}  // namespace Parcelon
