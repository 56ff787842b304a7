#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "kivo/plugin_api.h"

namespace KivoPlugin {

// The record for one handed-over path: the name is cut after the last '/' or
// '\' (whichever comes later), and trailing ';' are dropped from both. An
// empty text gives nothing. A ';' inside the text stays part of the path.
std::optional<FileList> MakeFileListEntry(std::u16string_view files);

// What a run leaves of the files it took from the hand-over.
enum class AfterRun {
    DropTakenFiles,  // the run is done with the files it took
    KeepFiles,       // they stay for the next run
};

// How a run ended, for the host that asks, and what it leaves of its files.
struct RunEnd {
    AfterRun files = AfterRun::DropTakenFiles;
    KivoOperationOutcome outcome = KivoOutcomeFailed;
    friend bool operator==(const RunEnd&, const RunEnd&) = default;
};

// The files the host has handed over that no run is done with yet, in
// hand-over order. A run works on a copy taken when it starts, so the host
// may hand over more while it goes on (from a callback of its loop, or from
// another thread); those wait for the next run, as a run that is done with
// its files drops only as many as it took, from the front.
class HandedOverFiles {
public:
    // Adds the record of one handed-over path; nothing for an empty text.
    void Add(std::u16string_view files);
    std::vector<FileList> Snapshot() const;
    // Drops the first `taken` files (all of them when fewer are left).
    void Drop(std::size_t taken);

private:
    mutable std::mutex m_mutex;
    std::vector<FileList> m_files;
};

}  // namespace KivoPlugin
