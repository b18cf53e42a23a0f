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
        // Port 65535 has no successor: quint16(65536) wraps to 0, and listening on 0 would succeed
        // on an arbitrary port instead of testing the neighbour.
        if (port >= 65535)
            continue;
        QTcpServer second;
        if (second.listen(on, quint16(port + 1)))
            return port;
    }
    return 0;
}

} // namespace testsupport
