// SPDX-License-Identifier: MIT
// What the command tests share: request builders (Field records, Base64),
// account and note set-up over the protocol or straight into the store, row
// reads, faults injected into the real store, and a probe that proves a
// request got no answer.
#pragma once

#include "server/qord_database.h"
#include "server/server.h"
#include "tests/server/server_fixture.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace server {
class cSession;
}

namespace commandstest {

// Fields joined by 0x04.
QByteArray Record(const QStringList &fields);
// Byte fields joined by 0x04, each exactly as given.
QByteArray RawRecord(const QByteArrayList &fields);
// Standard Base64 of the UTF-8 text.
QByteArray B64(const QString &text);
// A frame text split at 0x04 (the tag stays on field 1).
QStringList Fields(const QByteArray &line);

// One note row as column name -> text.
using Row = QMap<QString, QString>;

// The values of a note inserted straight into the store; every column given.
struct NoteValues {
    std::optional<qint64> id; // assigned by the store when not given
    qint64 from = 0;
    qint64 to = 0;
    QString loaded = QStringLiteral("N");
    QString creationdate = QStringLiteral("2009-03-01 10:00:00");
    QString modifieddate = QStringLiteral("0000-00-00 00:00:00");
    QString loadeddate = QStringLiteral("0000-00-00 00:00:00");
    QString alarmdate = QStringLiteral("0000-00-00 00:00:00");
    QString deliverydate = QStringLiteral("0000-00-00 00:00:00");
    QString localnoteid;
    QString category = QStringLiteral("cat");
    QString theme = QStringLiteral("theme");
    QString themeattributes = QStringLiteral("attrs");
    QString note = QStringLiteral("bm90ZQ==");
    QString crc = QStringLiteral("000000000000001");
    qint64 type = 1;
    qint64 priority = 1;
};

class CommandsTest : public servertest::ServerFixture {
protected:
    // "register:3.1" over a new connection; the answer.
    QByteArray Register(const QString &username, const QString &password, const QString &name = QString(),
                        const QString &email = QString());
    // Registers and returns the account's id (fails the test when it cannot).
    qint64 AddUser(const QString &username, const QString &password = QStringLiteral("secret"));

    // The login request text.
    static QByteArray LoginRequest(const QString &username, const QString &password, qint32 offset = 0,
                                   const QString &version = QStringLiteral("3076"),
                                   const QString &confirm = QStringLiteral("Y"));
    // A greeted connection logged in as the user (fails the test when refused).
    std::unique_ptr<servertest::TestClient> LoggedIn(const QString &username,
                                                     const QString &password = QStringLiteral("secret"),
                                                     qint32 offset = 0, const QString &confirm = QStringLiteral("Y"));

    // The "putnote:3.1=" request text of ten fields; the note's bytes as given.
    static QByteArray PutnoteRequest(const QString &from, const QString &to, const QByteArray &note,
                                     const QString &alarm = QString(), const QString &delivery = QString(),
                                     const QString &localnoteid = QString());

    qint64 InsertNote(const NoteValues &values);
    std::optional<Row> NoteRow(qint64 id);
    // Every note row in id order.
    QList<Row> NoteRows();
    std::optional<Row> UserRow(const QString &username);
    qint64 CountNotes();

    // Makes the store refuse every `op` (INSERT, UPDATE, DELETE) on the table.
    void InjectFault(const QString &op, const QString &table);
    void ClearFault(const QString &op, const QString &table);

    // The protocol state of the connection that serves this client.
    server::cSession *HandlerOf(servertest::TestClient &client);

    // Sends the request, then a probe request that always gets one answer;
    // true when the next frame to arrive is the probe's answer, so the request
    // itself got none.
    bool AnswersNothing(servertest::TestClient &client, const QByteArray &request);

    // Now in UTC as the fixture's clock has it, as a Date-time text.
    QString NowUTC() const;
};

} // namespace commandstest
