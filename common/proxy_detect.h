// Proxy detection per URL through libproxy, which follows the desktop's proxy
// settings, the environment (http_proxy, https_proxy, no_proxy) and PAC/WPAD
// where the configuration asks for them.
//
// libproxy 0.4.18 as Debian ships it has no plug-in modules; without a
// desktop plug-in (libproxy1-plugin-gsettings and friends) it reads only the
// environment and answers "direct://" when nothing is set, without any
// network lookup. WPAD runs only when a desktop configuration asks for
// automatic detection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::net {

// 127.0.0.0/8 and ::1 (also as ::ffff:127.x.y.z), with or without brackets.
// A proxy cannot reach this machine's loopback, and asking for one may start
// WPAD, so such hosts are always reached directly.
bool IsLoopbackHost(std::string_view host);

// What libproxy is asked about: scheme, host and port only. A PAC script is
// outside code, and request paths and queries carry OAuth secrets.
std::string ProxyQueryUrl(std::string_view scheme, std::string_view host, std::uint16_t port);

// libproxy's answers, best first → the CURLOPT_PROXY value: "" for a direct
// connection. The first answer libcurl can use wins; "direct://", no answer
// or only unusable ones mean direct.
std::string ChooseProxy(const std::vector<std::string>& answers);

// libproxy's answers for `url`; empty when libproxy cannot be used.
std::vector<std::string> DetectProxies(const std::string& url);

}  // namespace kivo::net
