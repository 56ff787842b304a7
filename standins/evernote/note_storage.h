// Keeps each created note in a folder of its own under the storage folder:
// <guid>/content.enml, <guid>/note.json and the attached files under their
// own (made safe) names.
#pragma once

#include <edam/edam_types.h>

#include <filesystem>
#include <string>

namespace kivo::standin::evernote {

// note carries the guids the service gave and the resources with their
// bodies. The folder appears complete or not at all.
bool SaveNote(const std::filesystem::path& root, const ::evernote::edam::Note& note,
              const std::string& user, std::string& error);

}  // namespace kivo::standin::evernote
