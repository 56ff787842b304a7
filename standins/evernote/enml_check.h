// Validation of ENML, the XML a note's content is written in.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::standin::evernote {

// The service's reason for refusing content, in the words of an XML parser,
// or nullopt for valid ENML. resourceTypes maps each resource's MD5 (32
// lower-case hex digits) to its MIME type; every en-media must name one.
std::optional<std::string> EnmlProblem(std::string_view content,
                                       const std::map<std::string, std::string>& resourceTypes);

}  // namespace kivo::standin::evernote
