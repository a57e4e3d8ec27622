#include "LoopbackPeer.h"

#include "UniqueDescriptor.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace LoopbackPeer
{
namespace
{

// One end of the connection, as inet_diag writes it: the port in network order, the address in
// the first 4 (IPv4) or 16 (IPv6) bytes.
struct End
{
    __be16 port = 0;
    __be32 address[4] = {};
};

std::optional<End> endOf(const sockaddr_storage &address, int family)
{
    End end;
    if (family == AF_INET) {
        sockaddr_in in;
        std::memcpy(&in, &address, sizeof in);
        end.port = in.sin_port;
        std::memcpy(end.address, &in.sin_addr, sizeof in.sin_addr);
        return end;
    }
    if (family == AF_INET6) {
        sockaddr_in6 in6;
        std::memcpy(&in6, &address, sizeof in6);
        end.port = in6.sin6_port;
        std::memcpy(end.address, &in6.sin6_addr, sizeof in6.sin6_addr);
        return end;
    }
    return std::nullopt;
}

bool sameEnd(__be16 port, const __be32 *address, const End &end)
{
    return port == end.port && std::memcmp(address, end.address, sizeof end.address) == 0;
}

// The owner of the socket whose own end is `peer` and whose other end is `here`.
std::optional<uid_t> ownerOf(int family, const End &peer, const End &here)
{
    const UniqueDescriptor opened(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!opened.isValid())
        return std::nullopt;
    const int netlink = opened.get();
    // The kernel answers an exact lookup at once; a bound all the same, as for anything asked.
    const timeval wait{1, 0};
    ::setsockopt(netlink, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message;
    std::memset(&message, 0, sizeof message);
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST; // one socket, not a dump
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = quint8(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    inet_diag_sockid &id = message.request.id;
    id.idiag_sport = peer.port;
    id.idiag_dport = here.port;
    std::memcpy(id.idiag_src, peer.address, sizeof id.idiag_src);
    std::memcpy(id.idiag_dst, here.address, sizeof id.idiag_dst);
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel),
                 sizeof kernel)
        != ssize_t(sizeof message))
        return std::nullopt;

    alignas(nlmsghdr) char buffer[8192];
    ssize_t got;
    do
        got = ::recv(netlink, buffer, sizeof buffer, 0);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return std::nullopt;
    int left = int(got);
    for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY
            || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return std::nullopt; // an error (no such socket) or anything unforeseen
        inet_diag_msg found;
        std::memcpy(&found, NLMSG_DATA(header), sizeof found);
        // The very socket asked for: a listening or closed socket that happens to share a port
        // is no peer.
        if (found.idiag_family != family || found.idiag_state == TCP_LISTEN
            || found.idiag_state == TCP_CLOSE || found.idiag_state == TCP_TIME_WAIT
            || !sameEnd(found.id.idiag_sport, found.id.idiag_src, peer)
            || !sameEnd(found.id.idiag_dport, found.id.idiag_dst, here))
            return std::nullopt;
        return uid_t(found.idiag_uid);
    }
    return std::nullopt;
}

} // namespace

bool isOwnUser(qintptr descriptor)
{
    sockaddr_storage local;
    sockaddr_storage remote;
    socklen_t localLength = sizeof local;
    socklen_t remoteLength = sizeof remote;
    std::memset(&local, 0, sizeof local);
    std::memset(&remote, 0, sizeof remote);
    const int fd = int(descriptor);
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0
        || ::getpeername(fd, reinterpret_cast<sockaddr *>(&remote), &remoteLength) != 0
        || local.ss_family != remote.ss_family)
        return false;
    const int family = local.ss_family;
    const std::optional<End> here = endOf(local, family);
    const std::optional<End> peer = endOf(remote, family);
    if (!here || !peer)
        return false;
    const std::optional<uid_t> owner = ownerOf(family, *peer, *here);
    return owner && *owner == ::geteuid();
}

} // namespace LoopbackPeer
