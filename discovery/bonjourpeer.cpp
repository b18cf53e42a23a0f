// SPDX-License-Identifier: MIT
#include "discovery/bonjourpeer.h"

#include <QStringList>

namespace discovery {

// Empty parts are kept by the split, so positions hold: "|A1" split on "|" has an empty field 1
// and "A1" as field 2.
QString nthField(const QString &text, const QString &separator, int n)
{
    if (n < 1)
        return {};
    const QStringList fields = text.split(separator);
    return n <= fields.size() ? fields.at(n - 1) : QString();
}

// The name "Ann;Mac;Y" gives serverName "Ann", computerName "Mac" and activeFlag "Y". A name with
// fewer parts leaves the later fields empty, and cBonjourLookup then does not add the peer, as its
// flag is not "Y".
BonjourPeer BonjourPeer::fromResolve(const QString &name, const QString &type, const QString &domain,
                                     const QString &address, int port, const QString &text)
{
    const QString semicolon = QStringLiteral(";");
    const QString bar = QStringLiteral("|");
    BonjourPeer p;
    p.serverName = nthField(name, semicolon, 1);
    p.type = type;
    p.domain = domain;
    p.address = address;
    p.port = QString::number(port);
    p.label = nthField(text, bar, 1);
    p.serial = nthField(text, bar, 2);
    p.computerName = nthField(name, semicolon, 2);
    p.activeFlag = nthField(name, semicolon, 3);
    return p;
}

// Nothing is escaped, so a field holding "|" cannot be recovered from this text; read the members
// instead.
QString BonjourPeer::joined() const
{
    return QStringList{serverName, type, domain, address, port, label, serial, computerName, activeFlag}.join(
        QLatin1Char('|'));
}

} // namespace discovery
