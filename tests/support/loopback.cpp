// SPDX-License-Identifier: MIT
#include "tests/support/loopback.h"

#include <QTcpServer>

namespace testsupport {

quint16 freePortPair(const QHostAddress &on)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        if (!first.listen(on, 0))
            continue;
        const quint16 port = first.serverPort();
        if (port >= 65535)
            continue;
        QTcpServer second;
        if (second.listen(on, quint16(port + 1)))
            return port;
    }
    return 0;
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
    received.remove(0, at);
    return out;
}

} // namespace testsupport
