// The tokens, codes, verifiers and secrets a stand-in hands out, written one
// a line to a file when asked (--issued-secrets): tests look for them where
// they must never be, such as the plug-ins' logs.
#pragma once

#include <string>
#include <string_view>

namespace kivo::standin {

// Where to write them; empty: nowhere. Set once, before serving.
void SetIssuedSecretsFile(std::string path);

// Notes one secret handed out.
void NoteIssuedSecret(std::string_view secret);

}  // namespace kivo::standin
