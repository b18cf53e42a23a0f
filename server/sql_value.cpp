// SPDX-License-Identifier: MIT
#include "server/sql_value.h"

#include <QHashFunctions>
#include <QLocale>

namespace server {

// Works for every kind without failing: 2.9 gives 2 and -2.9 gives -2, since the cast drops the
// fraction.
qint64 SqlValue::toInteger() const
{
    switch (m_kind) {
    case Kind::Integer:
        return m_int;
    case Kind::Real:
        return qint64(m_real);
    default:
        return 0;
    }
}

double SqlValue::toReal() const
{
    switch (m_kind) {
    case Kind::Integer:
        return double(m_int);
    case Kind::Real:
        return m_real;
    default:
        return 0.0;
    }
}

QString SqlValue::toText() const
{
    switch (m_kind) {
    case Kind::Integer:
        return QString::number(m_int);
    case Kind::Real:
        // 0.1 gives "0.1", and 2.0 gives "2", the same text as the integer 2.
        return QString::number(m_real, 'g', QLocale::FloatingPointShortest);
    case Kind::Text:
        return QString::fromUtf8(m_text);
    case Kind::Null:
        break;
    }
    return QString();
}

QByteArray SqlValue::toUtf8() const
{
    // A text skips toText(), because decoding bytes that are no UTF-8 and encoding them again
    // would change them.
    return m_kind == Kind::Text ? m_text : toText().toUtf8();
}

bool SqlValue::operator==(const SqlValue &other) const
{
    // Kinds are compared before values, so integer 1 and real 1.0 differ; two NULLs are equal,
    // unlike in SQL.
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Null:
        return true;
    case Kind::Integer:
        return m_int == other.m_int;
    case Kind::Real:
        return m_real == other.m_real;
    case Kind::Text:
        return m_text == other.m_text;
    }
    return false;
}

// m_utf8 is declared before m_hash, so the hash is taken from the bytes already moved in.
SqlText::SqlText(QByteArray utf8) : m_utf8(std::move(utf8)), m_hash(::qHash(m_utf8)) {}

} // namespace server
