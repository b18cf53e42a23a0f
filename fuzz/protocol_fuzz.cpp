// SPDX-License-Identifier: MIT
// Fuzzes what a client controls: the bytes of a connection, cut into
// arbitrary arrivals. The frame cutter is checked against a plain model of
// the framing rule, and every frame it yields is run as a request through the
// session's dispatch and the command handlers on a real store, without a
// socket.
#include "platform/folders.h"
#include "platform/installation.h"
#include "server/context.h"
#include "server/frame_reader.h"
#include "server/gqord.h"
#include "server/gsql.h"
#include "server/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

QTemporaryDir *g_dir = nullptr;
server::ServerContext *g_context = nullptr;
platform::InstallationSettings g_settings;

// The framing rule written the slow and obvious way.
struct ModelReader {
    std::string buffer;
    bool skip = false;

    std::vector<std::string> arrive(const std::string &bytes)
    {
        std::vector<std::string> frames;
        if (bytes.empty())
            return frames;
        buffer += bytes;
        if (skip) {
            skip = false;
            if (buffer[0] != '\x02')
                buffer.erase(0, 1);
        }
        while (!buffer.empty() && buffer[0] == '\x02') {
            const size_t end = buffer.find('\x03', 1);
            if (end == std::string::npos)
                break;
            frames.push_back(buffer.substr(1, end - 1));
            if (end + 1 == buffer.size()) {
                buffer.clear();
                skip = true;
            } else if (buffer[end + 1] != '\x02') {
                buffer.erase(0, end + 2);
            } else {
                buffer.erase(0, end + 1);
            }
        }
        return frames;
    }
};

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The store goes back to its first state between inputs, so no input
// depends on the ones before it.
void resetStore()
{
    server::cQORDDatabase *db = g_context->db;
    check(db != nullptr);
    db->Rollback();
    db->SQLExecute(QStringLiteral("DELETE FROM qord1note"));
    db->SQLExecute(QStringLiteral("DELETE FROM qord1user WHERE id > 1"));
    db->SQLExecute(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'qord1note'"));
    db->SQLExecute(QStringLiteral("UPDATE sqlite_sequence SET seq = 1 WHERE name = 'qord1user'"));
    db->Commit();
    // Accounts went behind the store's operations: what was read of them is gone.
    db->CountAccountChange();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    // tmpfs keeps the store's syncs cheap.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    g_dir = new QTemporaryDir(base + QStringLiteral("/vss-fuzz-XXXXXX"));
    check(g_dir->isValid());
    platform::setFolderOverride(platform::Folder::ApplicationSupport, g_dir->filePath(QStringLiteral("support")));
    platform::setFolderOverride(platform::Folder::Log, g_dir->filePath(QStringLiteral("Log")));
    platform::setFolderOverride(platform::Folder::Preferences, g_dir->filePath(QStringLiteral("prefs")));
    // Throw-away values for a throw-away store.
    g_settings = {QStringLiteral("fuzzfuzzfuzzfuzz"), QStringLiteral("fuzz"), QStringLiteral("http://fuzz.invalid/"),
                  QStringLiteral("http://fuzz.invalid/")};
    platform::setInstallation(&g_settings);
    const QString data = g_dir->filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    server::gQORDSetDataFolder(data);
    server::gQORDDatabaseOpen();
    check(server::gQORDDatabase() != nullptr);
    // No event loop runs here: every request commits on its own.
    server::Config config;
    config.groupCommit = false;
    g_context = new server::ServerContext(config);
    g_context->db = server::gQORDDatabase();
    std::atexit([] {
        g_context->db = nullptr;
        delete g_context;
        server::gQORDDatabaseClose();
        delete g_dir; // removes the store
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose where the stream is cut into arrivals.
    uint32_t seed = uint32_t(data[0]) << 8 | data[1];
    const char *bytes = reinterpret_cast<const char *>(data + 2);
    size = size - 2;

    server::FrameReader reader;
    ModelReader model;
    resetStore();
    // No sink: answers go nowhere, but every command runs in full.
    server::cSession client(*g_context, 1);

    size_t pos = 0;
    while (pos <= size) {
        seed = seed * 1103515245u + 12345u;
        const size_t len = std::min<size_t>(size - pos, (seed >> 16) % 64);
        const QByteArray arrival(bytes + pos, qsizetype(len));
        reader.append(arrival);
        std::vector<std::string> frames;
        QByteArray text;
        while (reader.next(&text)) {
            frames.emplace_back(text.constData(), size_t(text.size()));
            const server::Request request = server::SplitRequest(text);
            check(request.verb.size() + request.arguments.size() + (text.contains('=') ? 1 : 0) == text.size());
            // The field readers take any bytes; an integer field reads as a
            // number only when it begins with a sign or a digit.
            const qint32 number = server::gSql::RecordFieldInteger(request.arguments, 2);
            const QByteArray field = server::gSql::RecordFieldString(request.arguments, 2);
            check(number == 0 || (!field.isEmpty() && (field.front() == '-' || field.front() == '+' ||
                                                       (field.front() >= '0' && field.front() <= '9'))));
            server::gSql::RecordFieldDate(request.arguments, 3);
            client.DoCommand(text);
        }
        reader.compact();
        check(frames == model.arrive(std::string(arrival.constData(), size_t(arrival.size()))));
        check(reader.pendingBytes() == QByteArray(model.buffer.data(), qsizetype(model.buffer.size())));
        if (pos == size)
            break;
        pos += len;
    }
    return 0;
}
