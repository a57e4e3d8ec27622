#pragma once

// Who is at the other end of a TCP connection made on this machine. A server of the program's
// own on the loopback address answers only its own user: the kernel knows who owns the peer's
// socket (sock_diag, asked for the one socket with the connection's two addresses and ports), so
// no other user of the machine gets so far as to send a request, let alone to hold the server's
// connections. Blocking for one netlink exchange with the kernel; safe on any thread.

#include <QtGlobal>

namespace LoopbackPeer
{

// Whether the peer of the connected TCP socket `descriptor` (IPv4 or IPv6) is a socket of this
// machine owned by the user this process runs as. False whenever that cannot be told.
bool isOwnUser(qintptr descriptor);

} // namespace LoopbackPeer
