// Who a request comes from, as the limits count clients: an IPv4 address as it
// is, an IPv6 address by its /64, the least a home or a school is given.
#pragma once

#include <sys/socket.h>

#include <string>

namespace board {

// The peer's address as text; empty for a family other than IPv4 and IPv6.
std::string AddressText(const sockaddr* address);
// The key a client is counted by; text that is no address is its own key.
std::string ClientKey(const std::string& address);
bool IsLoopback(const std::string& address);

}  // namespace board
