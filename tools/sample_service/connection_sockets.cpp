/*
 * Finds the kernel descriptors behind TCP connections by listing /proc/self/fd, keeping the
 * sockets, and comparing each one's local and peer addresses from getsockname and getpeername.
 * ForEachSocket does the listing and SideOf the address lookup. The two poll helpers test a
 * descriptor's state without waiting.
 */
#include "connection_sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>

namespace brelloq::sample {
namespace {

struct Endpoint {
    std::string address;
    int port = -1;
};

// The address of one side of a socket, or a port of -1 when it has none (not a socket,
// not TCP/IP, not connected).
template <auto GetName>
Endpoint SideOf(int socket) {
    // sockaddr_storage is large enough for both IPv4 and IPv6, so one buffer serves either family.
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    if (GetName(socket, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        // Ports arrive in network byte order; for example, ntohs turns the bytes 0x1F 0x90 into
        // 8080.
        return {text, ntohs(in.sin_port)};
    }
    if (storage.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        return {text, ntohs(in6.sin6_port)};
    }
    return {};
}

Endpoint LocalSide(int socket) {
    return SideOf<::getsockname>(socket);
}
Endpoint RemoteSide(int socket) {
    return SideOf<::getpeername>(socket);
}

// Calls `visit(fd)` for every open socket descriptor of the process.
template <typename Visit>
void ForEachSocket(Visit visit) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        // An entry whose name does not begin with a decimal number is skipped.
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) {
            continue;
        }
        struct stat info {};
        if (fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode)) {
            visit(fd);
        }
    }
}

}  // namespace

int FindConnectionSocket(int localPort, std::string_view remoteAddress, int remotePort) {
    int found = -1;
    ForEachSocket([&](int fd) {
        // Once a match is found, the remaining descriptors are passed over, so the first match
        // wins. The local port is compared first so that getpeername runs only on candidates.
        if (found >= 0 || LocalSide(fd).port != localPort) {
            return;
        }
        const Endpoint remote = RemoteSide(fd);
        if (remote.port == remotePort && remote.address == remoteAddress) {
            found = fd;
        }
    });
    return found;
}

int ShutDownConnections(std::span<const int> localPorts) {
    // Ports <= 0 never count as ours, so the -1 of a descriptor with no TCP address cannot match.
    const auto ours = [&](int port) {
        return port > 0 &&
               std::find(localPorts.begin(), localPorts.end(), port) != localPorts.end();
    };
    int count = 0;
    ForEachSocket([&](int fd) {
        // A listening socket has no remote side; a client of ours has another local port.
        if (ours(LocalSide(fd).port) && RemoteSide(fd).port >= 0) {
            ::shutdown(fd, SHUT_RDWR);
            ++count;
        }
    });
    return count;
}

bool PeerHasClosed(int socket) {
    // A zero timeout makes poll report only the current state. POLLRDHUP, a Linux flag, means the
    // peer shut down its writing side. POLLHUP, POLLERR and POLLNVAL are reported even when not
    // requested, and a failing poll counts as closed.
    pollfd watched{socket, POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) < 0 ||
           (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool PeerHasSentOrClosed(int socket) {
    pollfd watched{socket, POLLIN | POLLRDHUP, 0};
    // poll returns how many descriptors have events, or -1 on error, so any non-zero result means
    // unread data, a close or a failure.
    return ::poll(&watched, 1, 0) != 0 || watched.revents != 0;
}

}  // namespace brelloq::sample
