// A fresh folder of the test's own below the temporary folder, removed with
// all it holds when the object goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kivo::test {

class ScratchFolder {
public:
    // Path() is empty when no folder could be made.
    explicit ScratchFolder(const std::string& prefix = "kivo-test") {
        std::string pattern = std::filesystem::temp_directory_path() / (prefix + "-XXXXXX");
        m_path = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!m_path.empty()) {
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace kivo::test
