// SPDX-License-Identifier: MIT
#include "shell/strings_table.h"

#include <optional>

namespace shell {

namespace {

// Parses a localisation table into a hash in one forward pass. A cursor class offers small steps
// (skip space, read a quoted text, expect a character), and the parse function chains them into
// entries, stopping at the first step that fails. The cursor position is the only state the steps
// share; a failed step may leave it anywhere, so the caller saves the start of each entry and
// returns there to recover.
class Reader {
public:
    explicit Reader(const QString &text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }

    // Skips white space and comments; false at an unterminated comment.
    bool skipSpace()
    {
        while (!atEnd()) {
            const QChar c = m_text[m_pos];
            if (c.isSpace()) {
                ++m_pos;
            } else if (c == u'/' && peek(1) == u'*') {
                const qsizetype end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                if (end < 0) {
                    // Moving to the end means nothing after an unclosed comment is read, unless
                    // the caller sets the position back.
                    m_pos = m_text.size();
                    return false;
                }
                m_pos = end + 2;
            } else if (c == u'/' && peek(1) == u'/') {
                skipLine();
            } else {
                break;
            }
        }
        return true;
    }

    std::optional<QString> quoted()
    {
        if (atEnd() || m_text[m_pos] != u'"')
            return std::nullopt;
        ++m_pos;
        QString out;
        while (!atEnd()) {
            const QChar c = m_text[m_pos];
            if (c == u'\n')
                return std::nullopt; // a value ends on its line; line breaks are written \n
            ++m_pos;
            if (c == u'"')
                return out;
            if (c == u'\\' && !atEnd() && (m_text[m_pos] == u'"' || m_text[m_pos] == u'\\')) {
                out += m_text[m_pos++];
                continue;
            }
            out += c;
        }
        return std::nullopt; // no closing quote
    }

    bool expect(QChar c)
    {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }

    qsizetype position() const { return m_pos; }
    void setPosition(qsizetype pos) { m_pos = pos; }

    void skipLine()
    {
        const qsizetype nl = m_text.indexOf(u'\n', m_pos);
        m_pos = nl < 0 ? m_text.size() : nl + 1;
    }

private:
    // Past the end this gives a null character, so a slash that ends the text starts no comment.
    QChar peek(qsizetype ahead) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : QChar(); }

    const QString m_text;
    qsizetype m_pos = 0;
};

} // namespace

QHash<QString, QString> parseStringsTable(const QByteArray &utf8)
{
    QString text = QString::fromUtf8(utf8);
    // The byte-order mark is not white space; left in place it would make the first entry fail and
    // lose its line.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QHash<QString, QString> table;
    Reader r(text);
    // An unclosed comment between entries ends the parse, and the entries read so far are kept.
    while (r.skipSpace() && !r.atEnd()) {
        const qsizetype start = r.position();
        std::optional<QString> key = r.quoted();
        std::optional<QString> value;
        bool ok = key.has_value() && r.skipSpace() && r.expect(u'=') && r.skipSpace();
        if (ok) {
            value = r.quoted();
            ok = value.has_value() && r.skipSpace() && r.expect(u';');
        }
        if (!ok) {
            // The failed attempt may have run into later lines. With "a" = on one line and "b" =
            // "c"; on the next, "b" is first taken as the value of "a"; going back lets it be read
            // as a key.
            r.setPosition(start);
            r.skipLine();
            continue;
        }
        table.insert(*key, *value);
    }
    return table;
}

} // namespace shell
