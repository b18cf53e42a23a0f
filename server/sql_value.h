// SPDX-License-Identifier: MIT
// The values that go into statements and come out of result rows, and the
// statement texts the store's connection prepares.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <functional>

namespace server {

// One bound value or one column value: NULL, integer, real or text. Text is
// held as bytes exactly as given or stored, never re-encoded: a client's
// bytes that are no UTF-8 are bound and read back unchanged (a BLOB column
// reads as text too).
class SqlValue {
public:
    enum class Kind { Null, Integer, Real, Text };

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(int v) : m_kind(Kind::Integer), m_int(v) {}
    SqlValue(qint64 v) : m_kind(Kind::Integer), m_int(v) {}
    SqlValue(double v) : m_kind(Kind::Real), m_real(v) {}
    SqlValue(const QString &v) : m_kind(Kind::Text), m_text(v.toUtf8()) {}
    SqlValue(const char *utf8) : m_kind(Kind::Text), m_text(utf8) {}
    // Bytes taken as text unchanged, whatever their encoding.
    SqlValue(const QByteArray &bytes) : m_kind(Kind::Text), m_text(bytes) {}

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }

    // Integer value; a real is truncated, a text read by SQLite's rules is
    // not attempted: text and NULL give 0.
    qint64 toInteger() const;
    double toReal() const;
    // The text: as stored for a text (read as UTF-8), plain decimal for an
    // integer, the shortest round-trip form for a real, empty for NULL.
    QString toText() const;
    // The same as bytes; a text's bytes exactly as stored.
    QByteArray toUtf8() const;

    bool operator==(const SqlValue &other) const;

private:
    Kind m_kind = Kind::Null;
    qint64 m_int = 0;
    double m_real = 0.0;
    QByteArray m_text;
};

using SqlValues = QList<SqlValue>;
using SqlRow = QList<SqlValue>;

// One column of a row as a visitor sees it. The text (a text's or a blob's
// bytes, nothing for the other kinds) lives only until the visitor returns.
struct SqlColumn {
    SqlValue::Kind kind = SqlValue::Kind::Null;
    qint64 integer = 0;
    double real = 0.0;
    const char *text = nullptr;
    qsizetype size = 0;

    QByteArrayView bytes() const { return QByteArrayView(text, size); }
};
// Called once for every result row, with all its columns.
using SqlRowVisitor = std::function<void(const SqlColumn *columns, int count)>;

// The rows of a query, read whole.
struct SqlResult {
    QList<QByteArray> columns; // column names, in order
    QList<SqlRow> rows;
    int rowCount() const { return int(rows.size()); }
};

// A statement's text as UTF-8, with its hash worked out once: the store's
// statements are constants of this type, so finding a prepared statement
// costs a comparison of the text and no hashing. Texts made at run time
// convert implicitly and are hashed as they are made.
class SqlText {
public:
    SqlText(const char *utf8) : SqlText(QByteArray(utf8)) {}
    SqlText(const QString &text) : SqlText(text.toUtf8()) {}
    explicit SqlText(QByteArray utf8);

    const QByteArray &utf8() const { return m_utf8; }
    size_t hash() const { return m_hash; }
    bool operator==(const SqlText &other) const { return m_hash == other.m_hash && m_utf8 == other.m_utf8; }

private:
    QByteArray m_utf8;
    size_t m_hash = 0;
};

inline size_t qHash(const SqlText &text, size_t = 0) noexcept
{
    return text.hash();
}

} // namespace server
