// SPDX-License-Identifier: MIT
#include "tests/support/loopback.h"

#include <QTcpServer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

quint16 freePortPair(const QHostAddress &on)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        if (!first.listen(on, 0))
            continue;
        const quint16 port = first.serverPort();
        // 65535 has no port above it: port + 1 would wrap to 0, and listening on 0 takes any free
        // port.
        if (port >= 65535)
            continue;
        // The first server still holds its port here, so both are free at the same moment; both
        // close on return, which leaves the pair unreserved.
        QTcpServer second;
        if (second.listen(on, quint16(port + 1)))
            return port;
    }
    return 0;
}

int connectRaw(quint16 port, int receiveBuffer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Set before connecting, since TCP settles the window scale in the handshake.
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket still blocks here, so the result of the connect is final.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

quint16 localPortOf(int fd)
{
    sockaddr_in me{};
    socklen_t size = sizeof me;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&me), &size);
    return ntohs(me.sin_port);
}

QList<QByteArray> takeFrames(QByteArray &received)
{
    QList<QByteArray> out;
    qsizetype at = 0;
    while (at < received.size() && received.at(at) == '\x02') {
        const qsizetype end = received.indexOf('\x03', at);
        if (end < 0)
            break;
        out.append(received.mid(at + 1, end - at - 1));
        at = end + 1;
    }
    // Bytes 02 61 03 02 62 give "a" and at = 3; 02 62 stays until its end byte arrives.
    received.remove(0, at);
    return out;
}

} // namespace testsupport
