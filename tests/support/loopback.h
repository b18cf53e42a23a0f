// SPDX-License-Identifier: MIT
// Ports for network tests.
#pragma once

#include <QHostAddress>

namespace testsupport {

// A port p for which p and p + 1 are both free on the address (127.0.0.1
// unless given); 0 when none is found.
quint16 freePortPair(const QHostAddress &on = QHostAddress(QHostAddress::LocalHost));

} // namespace testsupport
