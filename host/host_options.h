#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo::host {

struct HostOptions {
    bool info = false;
    bool configure = false;
    bool frontPanel = false;
    std::uint16_t language = 0;
    unsigned long parent = 0;  // X11 window id
    int runs = 1;
    std::string plugin;
    std::vector<std::string> files;
};

constexpr const char* kUsage =
    "usage: kivo-host [--info] [--lang LANGID] [--configure] [--front-panel] [--parent XID]\n"
    "                 [--runs N] PLUGIN [FILE...]\n";

// The options, or nothing with `error` set.
std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& args,
                                            std::string& error);

}  // namespace kivo::host
