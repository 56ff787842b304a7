/*
 * Turns libproxy's answers for a URL into the one string libcurl takes as its proxy. ProxyQueryUrl
 * builds the text to ask about, DetectProxies returns the answers as a list, and ChooseProxy
 * reduces that list to one value. The loopback test parses the host text alone, without a name
 * lookup. No state is kept between calls.
 */
#include "proxy_detect.h"

#include <arpa/inet.h>
#include <proxy.h>

#include <memory>

namespace kivo::net {
namespace {

struct FactoryDeleter {
    void operator()(pxProxyFactory* factory) const { px_proxy_factory_free(factory); }
};

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) {
            return true;
        }
        // A mapped address holds its IPv4 octets in bytes 12 to 15, so byte 12 is the 127.
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

std::string ProxyQueryUrl(std::string_view scheme, std::string_view host, std::uint16_t port) {
    return std::string(scheme) + "://" + std::string(host) + ":" + std::to_string(port) + "/";
}

std::string ChooseProxy(const std::vector<std::string>& answers) {
    for (const std::string& answer : answers) {
        if (StartsWith(answer, "direct://")) {
            return "";
        }
        if (StartsWith(answer, "http://") || StartsWith(answer, "https://") ||
            StartsWith(answer, "socks4a://") || StartsWith(answer, "socks5h://")) {
            return answer;
        }
        // libproxy's "socks://" names no version; SOCKS 5 is what desktops
        // mean by it. Names are left to the proxy to resolve.
        if (StartsWith(answer, "socks://")) {
            return "socks5h://" + answer.substr(8);
        }
        // The h and a forms hand the host name to the proxy; the plain ones would have libcurl
        // resolve it here.
        if (StartsWith(answer, "socks5://")) {
            return "socks5h://" + answer.substr(9);
        }
        if (StartsWith(answer, "socks4://")) {
            return "socks4a://" + answer.substr(9);
        }
    }
    return "";
}

std::vector<std::string> DetectProxies(const std::string& url) {
    std::unique_ptr<pxProxyFactory, FactoryDeleter> factory(px_proxy_factory_new());
    if (!factory) {
        return {};
    }
    char** proxies = px_proxy_factory_get_proxies(factory.get(), url.c_str());
    std::vector<std::string> answers;
    // The array ends with a null pointer. Its strings are copied before libproxy frees them.
    for (char** p = proxies; p != nullptr && *p != nullptr; ++p) {
        answers.emplace_back(*p);
    }
    if (proxies != nullptr) {
        px_proxy_factory_free_proxies(proxies);
    }
    return answers;
}

}  // namespace kivo::net
