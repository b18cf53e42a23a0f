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

// Takes the complete 0x02 ... 0x03 frames off the front of `received`,
// without their framing bytes; a part of a frame stays.
QList<QByteArray> takeFrames(QByteArray &received);

} // namespace testsupport
