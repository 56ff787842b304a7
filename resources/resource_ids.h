// The ids of the strings and bitmaps the code asks for. Both string tables
// give each string id the same meaning, except the service reasons 130 to 139,
// which each service names in its own messages file.
#pragma once

namespace kivo::res::ids {

// Strings.
inline constexpr int kServiceName = 101;  // the plug-in's and its service's name
inline constexpr int kNetworkFailed = 103;
inline constexpr int kTemporaryTokenFailed = 104;
inline constexpr int kCancel = 105;
inline constexpr int kAccessTokenFailed = 106;
inline constexpr int kUploadFailed = 107;
inline constexpr int kAllUploaded = 115;
inline constexpr int kYes = 117;
inline constexpr int kNo = 118;
inline constexpr int kRetry = 119;
inline constexpr int kContinue = 120;
inline constexpr int kAbort = 121;
inline constexpr int kIgnore = 122;
inline constexpr int kOk = 123;
inline constexpr int kHelp = 124;
inline constexpr int kCancelling = 125;
inline constexpr int kRestoreDown = 126;
inline constexpr int kMaximize = 127;
inline constexpr int kClose = 128;
inline constexpr int kUploadingFileOfFiles = 129;  // "Uploading %d / %d"
inline constexpr int kFileUnreadable = 140;        // "%s" is the file's name

// Bitmaps.
inline constexpr int kLogoBitmap = 108;
inline constexpr int kCloseBitmap = 109;
inline constexpr int kInformationBitmap = 111;
inline constexpr int kErrorBitmap = 112;
// Lower-left corners of the text buttons' faces.
inline constexpr int kDefaultButtonCornerBitmap = 113;
inline constexpr int kButtonCornerBitmap = 114;
inline constexpr int kMaximizeBitmap = 116;

}  // namespace kivo::res::ids
