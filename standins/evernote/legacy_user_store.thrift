// The user store as servers built from older definitions of the interface
// served it: with getNoteStoreUrl, which today's definition no longer has.
// The stand-in serves it only when asked to, so that clients are tested
// against today's service.
include "edam.thrift"

namespace cpp kivo.standin.legacy

service LegacyUserStore extends edam.UserStore {
  string getNoteStoreUrl(1: string authenticationToken)
    throws (1: edam.EDAMUserException userException,
            2: edam.EDAMSystemException systemException)
}
