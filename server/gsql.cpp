// SPDX-License-Identifier: MIT
#include "server/gsql.h"

#include "platform/codec.h"
#include "server/gqord.h"
#include "shell/gprefs.h"
#include "shell/gxml.h"

#include <cmath>

namespace server::gSql {

namespace {

template <typename Text, typename Char>
Text fieldOf(const Text &record, int n, Char separator)
{
    if (n < 1)
        return Text();
    qsizetype start = 0;
    for (int i = 1; i < n; ++i) {
        const qsizetype sep = record.indexOf(separator, start);
        if (sep < 0)
            return Text();
        start = sep + 1;
    }
    const qsizetype end = record.indexOf(separator, start);
    return end < 0 ? record.mid(start) : record.mid(start, end - start);
}

std::optional<SqlResult> select(const QString &sql, const SqlValues &values)
{
    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return std::nullopt;
    return db->SQLSelect(sql, values);
}

// The first column of the first row, when there is one.
std::optional<SqlValue> firstValue(const QString &sql, const SqlValues &values)
{
    const auto result = select(sql, values);
    if (!result || result->rows.isEmpty() || result->rows.first().isEmpty())
        return std::nullopt;
    return result->rows.first().first();
}

bool update(const char *name, const QString &sql, const SqlValues &values)
{
    cQORDDatabase *db = gQORDDatabase();
    if (!db)
        return false;
    db->SQLExecute(sql, values);
    if (db->ErrorCode() == 0)
        return db->Commit();
    if (shell::gPref().DebugLog())
        gQORDLogSql(QLatin1String(name) + QStringLiteral(", ") + QString::number(db->ErrorCode()) +
                    QStringLiteral(", ") + db->ErrorMessage() + QStringLiteral(", sql=") + db->LastStatementSQL());
    return false;
}

}  // namespace

QString RecordFieldString(const QString &record, int n)
{
    return fieldOf(record, n, QChar(QLatin1Char(kFieldSeparator)));
}

QByteArray RecordFieldBytes(const QByteArray &record, int n)
{
    return fieldOf(record, n, kFieldSeparator);
}

qint32 RecordFieldInteger(const QString &record, int n)
{
    return shell::gXmlToInteger(RecordFieldString(record, n));
}

QDateTime RecordFieldDate(const QString &record, int n)
{
    return shell::gXmlToDate(RecordFieldString(record, n));
}

QString RecordJoin(const QStringList &fields)
{
    return fields.join(QChar(QLatin1Char(kFieldSeparator)));
}

qint32 RecordsInSet(const std::optional<SqlResult> &result)
{
    return result ? qint32(result->rowCount()) : 0;
}

qint32 SQLSelect_UserID(const QString &username)
{
    const auto v = firstValue(QStringLiteral("SELECT id FROM qord1user WHERE username = ?"), {username});
    return v ? qint32(v->toInteger()) : 0;
}

QString SQLSelect_UserUsername(qint32 id)
{
    const auto v = firstValue(QStringLiteral("SELECT username FROM qord1user WHERE id = ?"), {id});
    return v ? v->toText() : QString();
}

QString SQLSelect_Password(const QString &username)
{
    const auto v = firstValue(QStringLiteral("SELECT password FROM qord1user WHERE username = ?"), {username});
    return v ? v->toText() : QString();
}

bool SQLUpdate_UserPassword(const QString &username, const QString &password)
{
    return update("SQLUpdate_UserPassword", QStringLiteral("UPDATE qord1user SET password = ? WHERE username = ?"),
                  {password, username});
}

bool SQLUpdate_UserContact(const QString &username, const QString &name, const QString &emailaddress)
{
    return update("SQLUpdate_UserContact",
                  QStringLiteral("UPDATE qord1user SET name = ?, emailaddress = ? WHERE username = ?"),
                  {name, emailaddress, username});
}

QString RecordValueText(const SqlValue &value)
{
    switch (value.kind()) {
    case SqlValue::Kind::Null:
        return QString();
    case SqlValue::Kind::Integer:
        return QString::number(value.toInteger());
    case SqlValue::Kind::Real: {
        const double v = value.toReal();
        if (!std::isfinite(v))
            return value.toText();
        return QString::number(v, 'f', 5);
    }
    case SqlValue::Kind::Text:
        return value.toText();
    }
    return QString();
}

QByteArray RecordValueUtf8(const SqlValue &value)
{
    if (value.kind() == SqlValue::Kind::Text) {
        const QByteArray bytes = value.toUtf8();
        // Reading as a text replaces what is not well-formed UTF-8 and drops
        // a byte order mark at the start; any other text comes back as it is.
        if (platform::isValidUtf8(bytes) && !bytes.startsWith("\xEF\xBB\xBF"))
            return bytes;
    }
    return RecordValueText(value).toUtf8();
}

void RecordSelection(QStringList &rows, const QString &sql, const SqlValues &values)
{
    rows.clear();
    const auto result = select(sql, values);
    if (!result)
        return;
    rows.reserve(result->rowCount());
    for (const SqlRow &row : result->rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const SqlValue &v : row)
            fields.append(RecordValueText(v));
        rows.append(RecordJoin(fields));
    }
}

}  // namespace server::gSql
