/*
 * Reads the whole file into memory, finds the version section through the ELF section headers and
 * splits its text into a key and value map, without running any plug-in code. A file that cannot
 * be read, is not 64-bit ELF or lacks the section gives an empty map.
 */
#include "version_block_reader.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "version_block.h"

namespace kivo::host {
namespace {

template <typename T>
bool ReadAt(const std::vector<char>& file, std::size_t offset, T& out) {
    // Compares by subtraction, since offset + sizeof(T) could wrap for a huge offset taken from
    // the file.
    if (offset > file.size() || file.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

std::string SectionText(const std::vector<char>& file, const char* wanted) {
    Elf64_Ehdr header{};
    // The entry size must match because section() steps through the table by sizeof(Elf64_Shdr).
    if (!ReadAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) {
        return {};
    }
    auto section = [&](std::size_t index, Elf64_Shdr& out) {
        return index < header.e_shnum &&
               ReadAt(file, header.e_shoff + index * sizeof(Elf64_Shdr), out);
    };
    Elf64_Shdr names{};
    if (!section(header.e_shstrndx, names)) {
        return {};
    }
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr s{};
        if (!section(i, s) || s.sh_name >= names.sh_size) {
            continue;
        }
        std::size_t nameAt = names.sh_offset + s.sh_name;
        if (nameAt >= file.size()) {
            continue;
        }
        const char* name = file.data() + nameAt;
        std::size_t room = file.size() - nameAt;
        // strnlen equal to room means no null before the end of the file, where strcmp would read
        // past the buffer.
        if (strnlen(name, room) == room || std::strcmp(name, wanted) != 0) {
            continue;
        }
        if (s.sh_offset > file.size() || file.size() - s.sh_offset < s.sh_size) {
            return {};
        }
        std::string text(file.data() + s.sh_offset, s.sh_size);
        // Drops the literal's terminating null and whatever follows it in the section.
        return text.substr(0, text.find('\0'));
    }
    return {};
}

}  // namespace

std::map<std::string, std::string> ReadVersionBlock(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::string> values;
    std::istringstream lines(SectionText(file, KIVO_VERSION_SECTION));
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first '=', so a value may hold more of them. A repeated key keeps its last
        // value.
        std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

}  // namespace kivo::host
