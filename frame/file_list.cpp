/*
 * Turns handed-over paths into name and path records and queues them under a mutex, so a run can
 * copy the queue and later drop what it took.
 */
#include "file_list.h"

#include <algorithm>

namespace KivoPlugin {
namespace {

std::u16string WithoutTrailingSemicolons(std::u16string_view text) {
    // For "a;b;;" the last other character is at 2, giving "a;b"; text of semicolons alone gives
    // an empty string.
    std::size_t end = text.find_last_not_of(u';');
    return std::u16string(end == std::u16string_view::npos ? std::u16string_view()
                                                           : text.substr(0, end + 1));
}

}  // namespace

std::optional<FileList> MakeFileListEntry(std::u16string_view files) {
    if (files.empty()) {
        return std::nullopt;
    }
    std::size_t cut = files.find_last_of(u"/\\");
    std::u16string_view name = cut == std::u16string_view::npos ? files : files.substr(cut + 1);
    return FileList{WithoutTrailingSemicolons(name), WithoutTrailingSemicolons(files)};
}

void HandedOverFiles::Add(std::u16string_view files) {
    if (auto entry = MakeFileListEntry(files)) {
        std::lock_guard lock(m_mutex);
        m_files.push_back(std::move(*entry));
    }
}

std::vector<FileList> HandedOverFiles::Snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_files;
}

void HandedOverFiles::Drop(std::size_t taken) {
    std::lock_guard lock(m_mutex);
    // The min keeps the end iterator inside the vector when fewer files are left than were taken.
    m_files.erase(m_files.begin(), m_files.begin() + std::min(taken, m_files.size()));
}

}  // namespace KivoPlugin
