// Whole files' SHA-1 digests worked out ahead of their upload (while a run's
// names are asked), kept by the identity of the file they were worked out
// from (kivo::SourceFile::Identity): a file changed since is another file,
// whose digest is worked out anew. A few are kept, each taken once.
#pragma once

#include <optional>
#include <string>

namespace kivo::parcelon {

void KeepDigest(const std::string& identity, const std::string& sha1Hex);
std::optional<std::string> TakeDigest(const std::string& identity);

}  // namespace kivo::parcelon
