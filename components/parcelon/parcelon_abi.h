// The boundary between a plug-in and the Parcelon upload component. Only C
// types cross it: the request and the result travel as UTF-8 JSON, so no C++
// object, allocator or exception of one side ever reaches the other.
#pragma once

extern "C" {

// Request members (strings): ClientID, ClientSecret, AccessToken, RefreshToken,
// FilePath, OutputFileName, RedirectUrl.
// Result members: Succeeded (bool), AccessToken, RefreshToken,
// AccessTokenChanged (bool), ErrorCode, ErrorStatus (decimal digits),
// ErrorMessage.
// Returns 1 when the file was uploaded, 0 otherwise; *result is always set to a
// text the caller releases with ParcelonFree.
int ParcelonBoxUpload(const char* request, char** result);
void ParcelonFree(char* text);

using PFN_ParcelonBoxUpload = int (*)(const char*, char**);
using PFN_ParcelonFree = void (*)(char*);
}
