#include "standin_harness.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "text_codec.h"

namespace kivo::standin::test {
namespace {

namespace fs = std::filesystem;

struct BodySink {
    std::string& body;
    size_t limit;
};

size_t Collect(char* data, size_t size, size_t count, void* target) {
    BodySink& sink = *static_cast<BodySink*>(target);
    sink.body.append(data, size * count);
    return sink.body.size() > sink.limit ? 0 : size * count;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* target) {
    std::string line(data, size * count);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) {
            value.erase(0, 1);
        }
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) {
            value.pop_back();
        }
        static_cast<std::multimap<std::string, std::string>*>(target)->emplace(name, value);
    }
    return size * count;
}

}  // namespace

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "kivo-standin-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

StandinProcess::StandinProcess(const std::string& program, const std::vector<std::string>& args) {
    const ::kivo::test::TestCertificates& certs = TestCertificates();
    std::vector<std::string> argv = {std::string(KIVO_BIN_DIR) + "/" + program,
                                     "--port",
                                     "0",
                                     "--cert",
                                     certs.certFile,
                                     "--key",
                                     certs.keyFile};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    auto started = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    close(pipeFds[1]);
    output_ = pipeFds[0];
    // The one line, within a generous bound; the test judges the time itself.
    while (line_.find('\n') == std::string::npos) {
        pollfd watched{output_, POLLIN, 0};
        if (poll(&watched, 1, 5000) <= 0) {
            error_ = "no listening line within 5 s";
            return;
        }
        char buffer[256];
        ssize_t got = read(output_, buffer, sizeof buffer);
        if (got <= 0) {
            error_ = "the program ended before it listened";
            return;
        }
        line_.append(buffer, static_cast<size_t>(got));
    }
    startup_ = std::chrono::steady_clock::now() - started;
    line_.resize(line_.find('\n'));
    const std::string prefix = "listening https://127.0.0.1:";
    if (!line_.starts_with(prefix)) {
        error_ = "unexpected first line: " + line_;
        return;
    }
    port_ = static_cast<uint16_t>(std::stoi(line_.substr(prefix.size())));
}

StandinProcess::~StandinProcess() {
    Stop();
}

int StandinProcess::Stop() {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            close(output_);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    close(output_);
    return -1;
}

uint64_t StandinProcess::PeakMemory() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

std::vector<std::string> StandinProcess::ListeningAddresses() const {
    std::set<std::string> inodes;
    std::string fdDir = "/proc/" + std::to_string(pid_) + "/fd";
    for (const auto& entry : fs::directory_iterator(fdDir)) {
        std::error_code ec;
        std::string target = fs::read_symlink(entry.path(), ec).string();
        if (target.starts_with("socket:[")) {
            inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    std::vector<std::string> addresses;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // column titles
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            if (state != "0A" || !inodes.contains(inode)) {  // 0A: LISTEN
                continue;
            }
            size_t colon = local.find(':');
            std::string hexAddress = local.substr(0, colon);
            unsigned port = std::stoul(local.substr(colon + 1), nullptr, 16);
            std::string address = hexAddress;
            if (hexAddress.size() == 8) {  // IPv4, little-endian
                unsigned long value = std::stoul(hexAddress, nullptr, 16);
                address = std::to_string(value & 0xFF) + "." + std::to_string((value >> 8) & 0xFF) +
                          "." + std::to_string((value >> 16) & 0xFF) + "." +
                          std::to_string(value >> 24);
            }
            addresses.push_back(address + ":" + std::to_string(port));
        }
    }
    return addresses;
}

void StandinTest::Start(std::vector<std::string> options) {
    options.insert(options.begin(), {"--storage", storage_.Path()});
    standin_ = std::make_unique<StandinProcess>(program_, options);
    ASSERT_TRUE(standin_->Running()) << standin_->Error();
    origin_ = standin_->Origin();
}

void StandinTest::ExpectQuickLoopbackStartAndCleanStop() {
    EXPECT_LT(standin_->StartupTime(), std::chrono::milliseconds(500));
    EXPECT_EQ(standin_->ListeningLine(), "listening " + origin_);
    EXPECT_EQ(standin_->ListeningAddresses(),
              std::vector<std::string>{"127.0.0.1:" + std::to_string(standin_->Port())});
    EXPECT_EQ(standin_->Stop(), 0);
}

std::string HttpReply::Header(const std::string& lowerName) const {
    auto found = headers.find(lowerName);
    return found != headers.end() ? found->second : "";
}

HttpReply Send(const HttpCall& call) {
    HttpReply reply;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        reply.curlCode = -1;
        return reply;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> owner(curl, curl_easy_cleanup);
    curl_slist* headers = nullptr;
    for (const std::string& header : call.headers) {
        headers = curl_slist_append(headers, header.c_str());
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerOwner(headers,
                                                                            curl_slist_free_all);
    curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, TestCertificates().caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    BodySink sink{reply.body, call.bodyLimit};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    if (call.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(call.body->size()));
    }
    if (call.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (call.method != "GET" || call.body) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    }
    reply.curlCode = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

HttpReply Get(const std::string& url, const std::vector<std::string>& headers) {
    return Send(HttpCall{"GET", url, headers, std::nullopt});
}

std::string MultipartBody(const std::string& boundary, const std::vector<FormPart>& parts) {
    std::string body;
    for (const FormPart& part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (part.filename) {
            body +=
                "; filename=\"" + *part.filename + "\"\r\nContent-Type: application/octet-stream";
        }
        body += "\r\n\r\n" + part.content + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

std::vector<std::pair<std::string, std::string>> QueryOf(const std::string& url) {
    size_t question = url.find('?');
    if (question == std::string::npos) {
        return {};
    }
    return ParseFormEncoded(url.substr(question + 1)).value_or(NameValueList{});
}

std::string ValueOf(const std::vector<std::pair<std::string, std::string>>& pairs,
                    const std::string& name) {
    return FindValue(pairs, name).value_or("");
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string WriteFile(const TempFolder& folder, const std::string& name,
                      const std::string& content) {
    std::string path = folder.Path() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

RunningStandin::RunningStandin(const std::string& program, const std::vector<std::string>& options)
    : process(program, Args(options)) {}

std::vector<std::string> RunningStandin::Args(const std::vector<std::string>& extra) const {
    std::vector<std::string> args{"--storage", storage.Path(), "--auto-approve"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

}  // namespace kivo::standin::test
