// SPDX-License-Identifier: MIT
// One entry of the peer table: a server of our service type whose address is
// known. Kept as its nine fields, split once when the resolve answers, so a
// name or text record that itself holds "|" cannot shift the fields.
#pragma once

#include <QString>

namespace discovery {

struct BonjourPeer {
    QString serverName;   // 1: field 1 of the service name split on ";"
    QString type;         // 2: the service type
    QString domain;       // 3: the domain
    QString address;      // 4: IPv4, dotted decimal (the table's key)
    QString port;         // 5: the port in decimal
    QString label;        // 6: field 1 of the text record split on "|"
    QString serial;       // 7: field 2 of the text record split on "|"
    QString computerName; // 8: field 2 of the service name split on ";"
    QString activeFlag;   // 9: field 3 of the service name split on ";"

    // Builds the entry from a resolve: the service's name, type and domain,
    // the answer's address, port and text.
    static BonjourPeer fromResolve(const QString &name, const QString &type, const QString &domain,
                                   const QString &address, int port, const QString &text);

    // The nine fields joined by "|", the table's text form.
    QString joined() const;

    bool operator==(const BonjourPeer &) const = default;
};

// Field n (from 1) of text split on separator; empty past the last field.
QString nthField(const QString &text, const QString &separator, int n);

} // namespace discovery
