// SPDX-License-Identifier: MIT
// The built program as a black box: fresh data and configuration folders, a
// preferences file, clients of the note protocol and of the user list on
// 127.0.0.1, then a quit signal. No DNS-SD daemon is reachable (the system
// bus address points nowhere), so the program takes the path of a machine
// without one.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace programtest {

inline constexpr int kWaitMs = 20000;

QByteArray frame(const QByteArray &text);

// A blocking client of the note protocol.
class NoteClient {
public:
    bool connectTo(quint16 port);
    void send(const QByteArray &text);
    // The next frame's text; empty when none arrives in time.
    QByteArray nextFrame();

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// Everything the user-list service sends before it closes.
QByteArray userList(quint16 port);

QByteArray loginText(const QByteArray &user, const QByteArray &password);

// The answer of the sqlite3 shell to one statement on the store, read-only.
QString sqlite(const QString &database, const QString &sql);

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString configFolder() const { return dir.filePath("config/VornelSubServer"); }
    QString storeFile() const { return dir.filePath("data/VornelSubServer/qordnotes"); }

    void writePreferences(bool runAtStart);
    // Starts the program offscreen, or on the display of the environment.
    void start(bool onTheDisplay = false);
    // Starts the program file at path as process, offscreen, with the
    // arguments.
    void start(QProcess &process, const QString &path, bool onTheDisplay = false, const QStringList &arguments = {});
    // The built program.
    static QString programPath();
    // A copy of the program beside its own Resources folder, whose
    // installation settings get the given text; empty when it cannot be made.
    QString programWithInstallation(const QByteArray &settings);
    // The environment start() gives the program: the fresh folders, no
    // system bus, offscreen unless onTheDisplay.
    QProcessEnvironment environment(bool onTheDisplay = false) const;
    // Waits until the port takes connections (the note port unless given).
    bool waitListening(quint16 on = 0);
    // Waits until standard error holds the text.
    bool waitForError(const QByteArray &text);
    // Sends the signal and returns the exit code of a normal exit, -1 else.
    int endWith(int signalNumber);

    QTemporaryDir dir;
    quint16 port = 0;
    QProcess program;
    QByteArray errors;
};

} // namespace programtest
