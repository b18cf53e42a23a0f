// SPDX-License-Identifier: MIT
#include "server/gsql.h"

#include "server/gqord.h"
#include "server/qord_store.h"
#include "server/store_unit.h"
#include "shell/gxml.h"

#include <QVarLengthArray>
#include <cmath>
#include <cstring>

namespace server::gSql {

namespace {

// A change as a unit of its own; the failed statement or step is logged
// under the helper's name.
template <typename Change> bool update(cQORDDatabase &db, const char *name, Change change)
{
    cStoreUnit unit(db, "gsqlupdate");
    // The order matters: the change runs only once the unit has begun, and it is kept only if the
    // change succeeded. A false at any of the three goes on to the log line.
    if (unit.Began() && change(db) && unit.Keep())
        return true;
    // The unit is still in scope here, so its destructor runs only after the failure has been
    // logged from db.
    gQORDLogSqlFailure(QLatin1String(name), db);
    return false;
}

// Plain ASCII comparison: bytes above 0x7F are never digits, whether char is signed or not, and no
// locale is involved.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

QByteArrayList RecordFieldStrings(const QByteArray &record, int count)
{
    // Up to 16 views stay on the stack; a larger count takes heap memory.
    QVarLengthArray<QByteArrayView, 16> views(count);
    RecordFieldViews(record, views.data(), count);
    QByteArrayList fields;
    fields.reserve(count);
    // A field the record has is its part of the record; one it lacks is null.
    for (const QByteArrayView &view : views)
        fields.append(view.isNull() ? QByteArray() : record.mid(view.data() - record.constData(), view.size()));
    return fields;
}

QByteArray RecordFieldString(const QByteArray &record, int n)
{
    if (n < 1)
        return QByteArray();
    qsizetype start = 0;
    for (int i = 1; i < n; ++i) {
        const qsizetype sep = record.indexOf(kFieldSeparator, start);
        if (sep < 0)
            return QByteArray();
        // After a trailing separator start equals the record's size; the search below then finds
        // nothing and the field is empty.
        start = sep + 1;
    }
    // For the bytes a, 0x04, 0x04, c: n = 2 has start 2 and end 2, an empty field; n = 3 has no
    // further separator and takes the rest, c.
    const qsizetype end = record.indexOf(kFieldSeparator, start);
    return end < 0 ? record.mid(start) : record.mid(start, end - start);
}

// The caller provides room for count views, and they hold only as long as the record's bytes do.
void RecordFieldViews(QByteArrayView record, QByteArrayView *fields, int count)
{
    qsizetype start = 0;
    for (int i = 0; i < count; ++i) {
        // A negative start means the last field has been taken. With count 3, a, 0x04, b moves
        // start from 0 to 2 to -1, so the third view is null.
        if (start < 0) {
            fields[i] = QByteArrayView();
            continue;
        }
        // memchr itself: the search of a view for a byte goes a longer way.
        const qsizetype left = record.size() - start;
        const char *from = record.data() + start;
        const auto *sep =
            left > 0 ? static_cast<const char *>(std::memchr(from, kFieldSeparator, size_t(left))) : nullptr;
        fields[i] = sep ? record.sliced(start, sep - from) : record.sliced(start);
        start = sep ? start + (sep - from) + 1 : -1;
    }
}

qint32 RecordFieldInteger(const QByteArray &record, int n)
{
    return FieldInteger(RecordFieldString(record, n));
}

qint32 FieldInteger(QByteArrayView field)
{
    // The empty test comes first because front() needs at least one byte.
    if (field.isEmpty() || !(isDigit(field.front()) || field.front() == '-' || field.front() == '+'))
        return 0;
    // Only the sign and the digits matter; the rest of a long field is
    // never looked at.
    qsizetype end = 1;
    // Starts behind the byte already checked: "12abc" stops at 2 and passes on "12", while a lone
    // "-" passes on just the sign.
    while (end < field.size() && isDigit(field.at(end)))
        ++end;
    return shell::gXmlToInteger(field.first(end));
}

QDateTime RecordFieldDate(const QByteArray &record, int n)
{
    // Latin-1 gives one character per byte, which keeps date positions equal to byte positions;
    // decoding UTF-8 could shift them.
    return shell::gXmlToDate(QString::fromLatin1(RecordFieldString(record, n)));
}

QByteArray RecordJoin(const QByteArrayList &fields)
{
    // A field that itself contains 0x04 is not escaped and reads back as two fields, moving all
    // later ones up by one.
    return fields.join(kFieldSeparator);
}

qint32 RecordsInSet(const std::optional<SqlResult> &result)
{
    // A failed query and one without rows look the same here; a caller that must tell them apart
    // tests the optional.
    return result ? qint32(result->rowCount()) : 0;
}

qint32 SQLSelect_UserID(cQORDDatabase &db, const QByteArray &username)
{
    return store::AccountId(db, username);
}

QByteArray SQLSelect_UserUsername(cQORDDatabase &db, qint32 id)
{
    const auto name = store::AccountUserName(db, id);
    return name ? RecordValueText(*name) : QByteArray();
}

QString SQLSelect_Password(cQORDDatabase &db, const QByteArray &username)
{
    const auto account = store::FindAccount(db, username);
    // The stored form is the cipher's Base64: ASCII.
    return account ? QString::fromLatin1(account->storedPassword) : QString();
}

bool SQLUpdate_UserPassword(cQORDDatabase &db, const QByteArray &username, const QString &password)
{
    return update(db, "SQLUpdate_UserPassword",
                  [&](cQORDDatabase &store) { return store::UpdatePassword(store, username, password); });
}

bool SQLUpdate_UserContact(cQORDDatabase &db, const QByteArray &username, const QByteArray &name,
                           const QByteArray &emailaddress)
{
    return update(db, "SQLUpdate_UserContact",
                  [&](cQORDDatabase &store) { return store::UpdateContact(store, username, name, emailaddress); });
}

QByteArray FieldText(const SqlColumn &column)
{
    switch (column.kind) {
    case SqlValue::Kind::Null:
        return QByteArray();
    case SqlValue::Kind::Integer:
        return QByteArray::number(column.integer);
    case SqlValue::Kind::Real:
        return RecordValueText(SqlValue(column.real));
    case SqlValue::Kind::Text:
        // Copied by size, so zero bytes inside the text survive.
        return QByteArray(column.text, column.size);
    }
    return QByteArray();
}

QByteArray RecordValueText(const SqlValue &value)
{
    switch (value.kind()) {
    case SqlValue::Kind::Null:
        return QByteArray();
    case SqlValue::Kind::Integer:
        return QByteArray::number(value.toInteger());
    case SqlValue::Kind::Real: {
        const double v = value.toReal();
        // Infinities and NaN have no decimals to format, so the value's own text is used.
        if (!std::isfinite(v))
            return value.toUtf8();
        // Format 'f' never gives an exponent: 2.5 becomes "2.50000".
        return QByteArray::number(v, 'f', 5);
    }
    case SqlValue::Kind::Text:
        return value.toUtf8();
    }
    return QByteArray();
}

void RecordSelection(cQORDDatabase &db, QByteArrayList &rows, const SqlText &sql, const SqlValues &values)
{
    RecordRows(rows, db.SQLSelect(sql, values));
}

void RecordRows(QByteArrayList &rows, const std::optional<SqlResult> &result)
{
    // Cleared before the result is tested, so a failed query never leaves the previous rows
    // behind.
    rows.clear();
    if (!result)
        return;
    rows.reserve(result->rowCount());
    for (const SqlRow &row : result->rows) {
        QByteArray record;
        for (qsizetype i = 0; i < row.size(); ++i) {
            // NULL columns keep their place: 7, NULL, 1.5 becomes "7", 0x04, 0x04, "1.50000", so
            // column i is always field i + 1 unless an earlier text contains the separator.
            if (i > 0)
                record.append(kFieldSeparator);
            record.append(RecordValueText(row.at(i)));
        }
        rows.append(record);
    }
}

} // namespace server::gSql
