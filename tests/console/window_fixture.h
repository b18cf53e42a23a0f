// SPDX-License-Identifier: MIT
// The server window on a real note store in a temporary folder, listening
// only on 127.0.0.1, with recording hooks in place of DNS-SD and the
// preferences file; accounts made and read through the note store.
#pragma once

#include "console/wserver.h"
#include "server/qord_database.h"
#include "tests/console/window_host.h"
#include "tests/support/event_loop.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_env.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace consoletest {

using testsupport::freePortPair;
using testsupport::pumpUntil;

// Writes the preferences file's body (the elements inside the root).
void writePreferences(const QString &xmlBody);

class WindowTest : public testsupport::TempEnvTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the store (made with its default account on first use) and
    // removes every account, so a test starts from an empty user table.
    void openEmptyStore();
    // The preferences read at start-up; call before openWindow.
    void preferences(const QString &xmlBody);
    console::wServer &openWindow();
    // The window open and listening on a free port pair; the note port.
    quint16 openListening();

    server::cQORDDatabase &db();
    // Adds and commits an account; its id.
    qint64 addAccount(const QString &username, const QString &password = QString(), const QString &name = QString(),
                      const QString &email = QString());
    // Every row of the user table, by id, all columns as text.
    QList<QStringList> accounts();
    // The texts of one list column, top to bottom.
    QStringList listColumn(int column) const;

    console::wServer *window = nullptr;
    QStringList calls;
    std::unique_ptr<WindowHost> served;
    servertest::ServiceHost *host = nullptr; // the served window's
};

} // namespace consoletest
