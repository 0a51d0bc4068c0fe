#pragma once

// The sample service's hold on its clients' connections. The HTTP library owns the
// accepted sockets and tells a handler only the connection's addresses, so these find the
// descriptors by address among the process's open files (Linux, /proc/self/fd).

#include <span>
#include <string_view>

namespace brelloq::sample {

// The descriptor of the accepted TCP connection with these addresses, or -1. Call it from
// the handler answering on that connection: the descriptor stays open while it runs.
int FindConnectionSocket(int localPort, std::string_view remoteAddress, int remotePort);

// Shuts down, in both directions, every accepted TCP connection whose local port is one of
// `localPorts`, so that whoever waits on one wakes up. Returns how many there were. Each
// descriptor's addresses are read again just before its shutdown.
int ShutDownConnections(std::span<const int> localPorts);

// True when the client has closed its side of the connection (or it failed).
bool PeerHasClosed(int socket);

// True when the client has sent something not yet read, or closed its side (or it failed).
bool PeerHasSentOrClosed(int socket);

}  // namespace brelloq::sample
