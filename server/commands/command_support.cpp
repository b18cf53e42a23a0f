// SPDX-License-Identifier: MIT
#include "server/commands/command_support.h"

#include "platform/clock.h"
#include "platform/codec.h"
#include "server/gqord.h"
#include "shell/gapp.h"
#include "shell/gprefs.h"
#include "shell/gxml.h"

namespace server::commands {

QString NowUTCText()
{
    return shell::gXmlFromDate(shell::gXmlWallClock(platform::clock().utcNow()));
}

QString NowLocalText()
{
    return shell::gXmlFromDate(shell::gAppNowLocal());
}

QString ClientDateToUTC(const QString &text, qint32 cpusecondsfromgmt)
{
    return shell::gXmlShiftDateText(text, -qint64(cpusecondsfromgmt));
}

QString StoredDateToClient(const QString &stored, qint32 cpusecondsfromgmt)
{
    return shell::gXmlFromDate(shell::gXmlDateAddSeconds(shell::gXmlToDate(stored), cpusecondsfromgmt));
}

QString StoredDateRewritten(const QString &stored)
{
    return shell::gXmlFromDate(shell::gXmlToDate(stored));
}

QString EscapeQuotes(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1String("%34%"));
    out.replace(QLatin1Char('\''), QLatin1String("%39%"));
    return out;
}

QString RestoreQuotes(const QString &text)
{
    QString out = text;
    out.replace(QLatin1String("%34%"), QLatin1String("\""));
    out.replace(QLatin1String("%39%"), QLatin1String("'"));
    return out;
}

QString NoteId15(qint64 id)
{
    return QStringLiteral("%1").arg(id, 15, 10, QLatin1Char('0'));
}

QString NoteId13(qint64 id)
{
    return QLatin1Char('0') + QStringLiteral("%1").arg(id, 12, 10, QLatin1Char('0'));
}

std::optional<qint64> WholeDecimal(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

SqlValue NoteIdValue(const QString &field)
{
    if (const auto id = WholeDecimal(field))
        return SqlValue(*id);
    return SqlValue(nullptr);
}

std::optional<QString> DecodeBase64Utf8(const QByteArray &text)
{
    const auto bytes = platform::base64Decode(text);
    if (!bytes || !platform::isValidUtf8(*bytes))
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

bool ExecuteAndCommit(cQORDDatabase &db, const QString &sql, const SqlValues &values)
{
    if (!db.SQLExecute(sql, values))
        return false;
    return db.Commit();
}

void LogHelperFailure(const QString &name, const cQORDDatabase &db)
{
    if (!shell::gPref().DebugLog())
        return;
    gQORDLogSql(name + QStringLiteral(", ") + QString::number(db.ErrorCode()) + QStringLiteral(", ") +
                db.ErrorMessage() + QStringLiteral(", sql=") + db.LastStatementSQL());
}

}  // namespace server::commands
