// The part of Evernote's EDAM interface (version 1.28) that Kivo uses: the
// records of a note with one attached file, the error reports, the user's
// addresses and the calls of an upload.
// Field ids and types are the service's wire format and must not change.
// Readers skip fields they do not know, so the records can stay this small.

namespace cpp evernote.edam

enum EDAMErrorCode {
  UNKNOWN = 1,
  BAD_DATA_FORMAT = 2,
  PERMISSION_DENIED = 3,
  INTERNAL_ERROR = 4,
  DATA_REQUIRED = 5,
  LIMIT_REACHED = 6,
  QUOTA_REACHED = 7,
  INVALID_AUTH = 8,
  AUTH_EXPIRED = 9,
  DATA_CONFLICT = 10,
  ENML_VALIDATION = 11,
  SHARD_UNAVAILABLE = 12,
  LEN_TOO_SHORT = 13,
  LEN_TOO_LONG = 14,
  TOO_FEW = 15,
  TOO_MANY = 16,
  UNSUPPORTED_OPERATION = 17,
  TAKEN_DOWN = 18,
  RATE_LIMIT_REACHED = 19
}

exception EDAMUserException {
  1: required EDAMErrorCode errorCode,
  2: optional string parameter
}

exception EDAMSystemException {
  1: required EDAMErrorCode errorCode,
  2: optional string message,
  // Seconds to wait; sent only with RATE_LIMIT_REACHED.
  3: optional i32 rateLimitDuration
}

exception EDAMNotFoundException {
  1: optional string identifier,
  2: optional string key
}

struct Data {
  // MD5 of body, 16 bytes.
  1: optional binary bodyHash,
  2: optional i32 size,
  3: optional binary body
}

// Kivo neither sends nor reads application data; the record only keeps the
// field's type right so that a reader can skip it.
struct LazyMap {
}

struct ResourceAttributes {
  1: optional string sourceURL,
  2: optional i64 timestamp,
  3: optional double latitude,
  4: optional double longitude,
  5: optional double altitude,
  6: optional string cameraMake,
  7: optional string cameraModel,
  8: optional bool clientWillIndex,
  9: optional string recoType,
  10: optional string fileName,
  11: optional bool attachment,
  12: optional LazyMap applicationData
}

struct Resource {
  1: optional string guid,
  2: optional string noteGuid,
  3: optional Data data,
  4: optional string mime,
  5: optional i16 width,
  6: optional i16 height,
  7: optional i16 duration,
  8: optional bool active,
  9: optional Data recognition,
  // Field 10 is unused by the service.
  11: optional ResourceAttributes attributes,
  12: optional i32 updateSequenceNum,
  13: optional Data alternateData
}

// Kivo sets no note attribute; as with LazyMap, the fields the service sends
// are skipped when read.
struct NoteAttributes {
}

struct Note {
  1: optional string guid,
  2: optional string title,
  3: optional string content,
  4: optional binary contentHash,
  5: optional i32 contentLength,
  // Times are milliseconds since 1970.
  6: optional i64 created,
  7: optional i64 updated,
  8: optional i64 deleted,
  9: optional bool active,
  10: optional i32 updateSequenceNum,
  11: optional string notebookGuid,
  12: optional list<string> tagGuids,
  13: optional list<Resource> resources,
  14: optional NoteAttributes attributes,
  15: optional list<string> tagNames
}

// Where the user's data lives; the note store's address is also handed out
// with the access token.
struct UserUrls {
  1: optional string noteStoreUrl,
  2: optional string webApiUrlPrefix,
  3: optional string userStoreUrl,
  4: optional string utilityUrl,
  5: optional string messageStoreUrl,
  6: optional string userWebSocketUrl
}

service UserStore {
  // The protocol version this definition follows: 1.28.
  bool checkVersion(1: string clientName,
                    2: i16 edamVersionMajor = 1,
                    3: i16 edamVersionMinor = 28),

  UserUrls getUserUrls(1: string authenticationToken)
    throws (1: EDAMUserException userException,
            2: EDAMSystemException systemException)
}

service NoteStore {
  Note createNote(1: string authenticationToken, 2: Note note)
    throws (1: EDAMUserException userException,
            2: EDAMSystemException systemException,
            3: EDAMNotFoundException notFoundException)
}
