// Notes as the Evernote plug-in makes them, for the tests of the Evernote
// stand-in's rules and of the program.
#pragma once

#include <edam/edam_types.h>

#include <functional>
#include <string>

namespace kivo::standin::test {

namespace edam = ::evernote::edam;

// The ENML of a note with one file: the plug-in's line and its en-media.
std::string Enml(const std::string& type, const std::string& hash);

// The note the plug-in makes of one file.
edam::Note NoteOf(const std::string& fileName, const std::string& mime, const std::string& body);

// A change to a good note, and the refusal the service answers it with
// (parameter empty: not checked).
struct NoteRefusalCase {
    const char* what;
    std::function<void(edam::Note&)> change;
    edam::EDAMErrorCode::type code;
    std::string parameter;
};

}  // namespace kivo::standin::test
