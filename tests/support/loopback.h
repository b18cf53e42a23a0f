// SPDX-License-Identifier: MIT
// Ports for network tests.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>

namespace testsupport {

// A port p for which p and p + 1 are both free on the address (127.0.0.1
// unless given); 0 when none is found.
quint16 freePortPair(const QHostAddress &on = QHostAddress(QHostAddress::LocalHost));

// A non-blocking TCP socket connected to `port` on 127.0.0.1, with the
// receive buffer `receiveBuffer` bytes when given; -1 when it cannot connect.
int connectRaw(quint16 port, int receiveBuffer = 0);
// The local port of a connected socket.
quint16 localPortOf(int fd);

// Takes the complete 0x02 ... 0x03 frames off the front of `received`,
// without their framing bytes; a part of a frame stays.
QList<QByteArray> takeFrames(QByteArray &received);

} // namespace testsupport
