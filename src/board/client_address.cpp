#include "board/client_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace board {
namespace {

bool MappedIpv4(const in6_addr& address) { return IN6_IS_ADDR_V4MAPPED(&address); }

std::string Ipv4Text(const void* bytes) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, bytes, text, sizeof text);
    return text;
}

}  // namespace

std::string AddressText(const sockaddr* address) {
    if (!address) return {};
    if (address->sa_family == AF_INET) {
        return Ipv4Text(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    }
    if (address->sa_family == AF_INET6) {
        const in6_addr& six = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (MappedIpv4(six)) return Ipv4Text(six.s6_addr + 12);
        char text[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET6, &six, text, sizeof text);
        return text;
    }
    return {};
}

std::string ClientKey(const std::string& address) {
    in6_addr six{};
    if (::inet_pton(AF_INET6, address.c_str(), &six) != 1) return address;
    if (MappedIpv4(six)) return Ipv4Text(six.s6_addr + 12);
    std::memset(six.s6_addr + 8, 0, 8);
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &six, text, sizeof text);
    return std::string(text) + "/64";
}

bool IsLoopback(const std::string& address) {
    in_addr four{};
    if (::inet_pton(AF_INET, address.c_str(), &four) == 1) return (ntohl(four.s_addr) >> 24) == 127;
    in6_addr six{};
    if (::inet_pton(AF_INET6, address.c_str(), &six) != 1) return false;
    if (MappedIpv4(six)) return six.s6_addr[12] == 127;
    return IN6_IS_ADDR_LOOPBACK(&six);
}

}  // namespace board
