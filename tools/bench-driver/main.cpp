// kivo-bench-upload: loads the Box upload component, asks it for every FILE's
// name at once (ParcelonBoxPrepare, as the plug-in's run begins), and uploads
// each FILE with one ParcelonBoxUpload call, one after the other in one
// process, with the request the plug-in sends. The client credentials and the token pair come as
// a JSON object on standard input (kept off the command line); a refreshed pair
// is carried on to the next call, as the plug-in does. Prints one JSON object:
// calls, successes, seconds and CPU seconds of the calls alone and of the whole
// process, peak memory, and the first failure.
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "parcelon_abi.h"

using nlohmann::json;

namespace {

// User and system time are added, with microseconds scaled to a fraction: 2 s and 500000 µs give
// 2.5.
double CpuSeconds(const rusage& usage) {
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The counters cover all threads of the process and run from its start, so the cost of one stage
// is the difference between two snapshots.
rusage ResourceUsage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
}

// Beside this program: ../plugins/Parcelon.so, where the build puts it.
std::string DefaultComponent() {
    char self[PATH_MAX] = {};
    // readlink writes no terminating zero, so the string is built from the returned length. On
    // failure the path is empty, and the result is then relative to the working directory.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    // Keeps the slash, so /opt/b/bin/x gives /opt/b/bin/. Without any slash, npos + 1 wraps to 0
    // and nothing is kept.
    path = path.substr(0, path.rfind('/') + 1);
    return path + "../plugins/Parcelon.so";
}

// A relative path is put behind the working directory without resolving dots or links. If that
// directory can't be read, the path comes back as given.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char cwd[PATH_MAX] = {};
    return getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + path : path;
}

// Returns 2, the status main also uses for bad input or an unusable component; 1 is kept for
// uploads that failed.
int Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--component PATH] FILE... < CREDENTIALS.json\n"
                 "CREDENTIALS: {\"ClientID\", \"ClientSecret\", \"AccessToken\", "
                 "\"RefreshToken\"[, \"RedirectUrl\"]}\n",
                 program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string component = DefaultComponent();
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // As the last argument, --component has no value, so it falls through to the next branch
        // and prints the usage. A lone "-" counts as a file name.
        if (arg == "--component" && i + 1 < argc) {
            component = argv[++i];
        } else if (arg == "--help" || (arg.size() > 1 && arg[0] == '-')) {
            return Usage(argv[0]);
        } else {
            files.push_back(Absolute(arg));
        }
    }
    if (files.empty()) {
        return Usage(argv[0]);
    }
    std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    // With exceptions turned off, malformed text yields a discarded value, which the object check
    // below rejects together with arrays and plain values.
    json base = json::parse(input, nullptr, false);
    if (!base.is_object()) {
        std::fprintf(stderr, "kivo-bench-upload: standard input is not a JSON object\n");
        return 2;
    }

    // The reported "seconds" start here: they include loading the component but not reading the
    // credentials.
    auto started = std::chrono::steady_clock::now();
    // RTLD_NOW resolves all symbols at load, so a missing function shows up here and not in the
    // middle of a timed call.
    void* library = dlopen(component.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "kivo-bench-upload: %s\n", dlerror());
        return 2;
    }
    auto upload = reinterpret_cast<PFN_ParcelonBoxUpload>(dlsym(library, "ParcelonBoxUpload"));
    auto release = reinterpret_cast<PFN_ParcelonFree>(dlsym(library, "ParcelonFree"));
    if (upload == nullptr || release == nullptr) {
        std::fprintf(stderr, "kivo-bench-upload: %s lacks the upload entry points\n",
                     component.c_str());
        return 2;
    }

    // The calls alone, without the process start and the load.
    rusage before = ResourceUsage();
    auto callsStarted = std::chrono::steady_clock::now();
    // As the plug-in's run begins: every file's name asked at once.
    std::vector<int> numbers(files.size(), -1);
    // This entry point is optional: without it all numbers stay -1 and the uploads still run. Its
    // time counts towards the calls.
    if (auto prepare =
            reinterpret_cast<PFN_ParcelonBoxPrepare>(dlsym(library, "ParcelonBoxPrepare"))) {
        json list = json::array();
        for (const std::string& path : files) {
            struct stat info {};
            // A file that can't be examined is still listed, with size 0, so that the list keeps
            // the order and length of `files`.
            list.push_back({{"Name", path.substr(path.rfind('/') + 1)},
                            {"Size", stat(path.c_str(), &info) == 0 ? info.st_size : 0},
                            {"FilePathBytes", ParcelonPathBytes(path)}});
        }
        json request{{"ClientID", base.value("ClientID", "")},
                     {"ClientSecret", base.value("ClientSecret", "")},
                     {"AccessToken", base.value("AccessToken", "")},
                     {"RefreshToken", base.value("RefreshToken", "")},
                     {"Files", list}};
        char* raw = nullptr;
        prepare(request.dump().c_str(), nullptr, &raw);
        // The reply is parsed into its own copy before the buffer goes back to the component. A
        // null reply reads as an empty object, so the lookups below find their defaults.
        json result = json::parse(raw != nullptr ? raw : "{}", nullptr, false);
        release(raw);
        // Both tokens are replaced together in `base`, from which each later request is built. Box
        // accepts a refresh token only once, so going on with the old pair would break the next
        // refresh.
        if (result.is_object() && result.value("AccessTokenChanged", false)) {
            base["AccessToken"] = result.value("AccessToken", "");
            base["RefreshToken"] = result.value("RefreshToken", "");
        }
        // Numbers are matched to files by index, so a list of another length is ignored as a
        // whole. A missing key becomes null here and fails the array test.
        if (result.is_object() && result["NameNumbers"].is_array() &&
            result["NameNumbers"].size() == files.size()) {
            numbers = result["NameNumbers"].get<std::vector<int>>();
        }
    }
    int succeeded = 0;
    std::string firstError;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        // Built anew for each file, because the previous call may have changed the tokens in
        // `base`.
        json request{{"ClientID", base.value("ClientID", "")},
                     {"ClientSecret", base.value("ClientSecret", "")},
                     {"AccessToken", base.value("AccessToken", "")},
                     {"RefreshToken", base.value("RefreshToken", "")},
                     {"FilePath", path},
                     {"FilePathBytes", ParcelonPathBytes(path)},
                     {"OutputFileName", path.substr(path.rfind('/') + 1)},
                     {"RedirectUrl", base.value("RedirectUrl", "")},
                     {"NameNumber", numbers[i]}};
        char* raw = nullptr;
        int ok = upload(request.dump().c_str(), &raw);
        json result = json::parse(raw != nullptr ? raw : "{}", nullptr, false);
        release(raw);
        if (result.is_object() && result.value("AccessTokenChanged", false)) {
            base["AccessToken"] = result.value("AccessToken", "");
            base["RefreshToken"] = result.value("RefreshToken", "");
        }
        if (ok == 1) {
            ++succeeded;
        } else if (firstError.empty()) {
            // Only the first failure is kept. Even with all three fields missing the text is " :
            // ", which isn't empty, so a later failure can't replace it.
            firstError = result.is_object() ? result.value("ErrorCode", "") + " " +
                                                  result.value("ErrorStatus", "") + ": " +
                                                  result.value("ErrorMessage", "")
                                            : "no result";
        }
    }
    // Clock and counters are read before the unload, which therefore isn't measured.
    auto finished = std::chrono::steady_clock::now();
    rusage after = ResourceUsage();
    dlclose(library);

    auto seconds = [](auto from, auto to) {
        return std::chrono::duration<double>(to - from).count();
    };
    // "calls" counts files, not the prepare call. The CPU time of the calls can exceed their
    // elapsed time when several threads work at once, while "cpu_seconds" and the peak memory, in
    // kilobytes on Linux, cover the process from its start.
    json report{{"calls", files.size()},
                {"succeeded", succeeded},
                {"calls_seconds", seconds(callsStarted, finished)},
                {"calls_cpu_seconds", CpuSeconds(after) - CpuSeconds(before)},
                {"seconds", seconds(started, finished)},
                {"cpu_seconds", CpuSeconds(after)},
                {"max_rss_kb", after.ru_maxrss},
                {"first_error", firstError}};
    std::cout << report.dump() << std::endl;
    // The report is printed either way; the status is 0 only if every file was uploaded.
    return succeeded == static_cast<int>(files.size()) ? 0 : 1;
}
