// SPDX-License-Identifier: MIT
// Small pieces that several command handlers share: the current moment as a
// Date-time text, moving client dates to and from UTC, the quote escapes of
// stored note texts, the id forms of the answer lines, reading note ids and
// Base64 arguments.
#pragma once

#include "server/qord_database.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace server::commands {

inline constexpr const char *kNoDate = "0000-00-00 00:00:00";

// Now in UTC as a Date-time text. Read from the system's UTC clock at every
// call, so a daylight-saving change while the program runs moves nothing.
// A request that needs it several times takes it once.
QString NowUTCText();
// The same with its bytes (Latin-1, as a statement binds it); both stand
// until the next call.
struct NowUTC {
    QString text;
    QByteArray bytes;
};
const NowUTC &NowUTCTexts();
// The server's local date and time now as a Date-time text (account dates).
QString NowLocalText();

// The date's own fields as a Date-time text: the same text as
// shell::gXmlFromDate ("0000-00-00 00:00:00" for no date and for a year
// outside 1..9999), written into a fixed buffer.
QString DateText(const QDateTime &date);

// The date conversions below give exactly the texts of the shell's reading,
// moving and writing of Date-time texts; a well-formed text with every field
// in its range takes a short way of plain arithmetic.

// A Date-time text in the client's time moved to UTC (the client's offset
// subtracted). The empty text and "0000-00-00 00:00:00" come back unchanged;
// any other text is read field by field without validation.
QString ClientDateToUTC(const QString &text, qint32 cpusecondsfromgmt);
// A stored date (Date-time text) read and moved by the client's offset into
// the client's time. No date reads and writes as "0000-00-00 00:00:00".
QString StoredDateToClient(const QString &stored, qint32 cpusecondsfromgmt);
// A stored date read and written back as a Date-time text, unmoved; no date
// (the empty text included) gives "0000-00-00 00:00:00".
QString StoredDateRewritten(const QString &stored);

// The same three on a stored text's bytes, each byte one character as
// DateField reads it, giving the same texts as bytes: the answer lines are
// made without a QString. Every result of StoredDateToClient and of
// StoredDateRewritten is a whole Date-time text of kDateTextSize bytes, so
// a line writes it in place.
inline constexpr qsizetype kDateTextSize = 19;
QByteArray ClientDateToUTC(QByteArrayView text, qint32 cpusecondsfromgmt);
QByteArray StoredDateToClient(QByteArrayView stored, qint32 cpusecondsfromgmt);
QByteArray StoredDateRewritten(QByteArrayView stored);
void StoredDateToClient(QByteArrayView stored, qint32 cpusecondsfromgmt, char *out);

// Stored note texts carry every double quote as "%34%" and every single
// quote as "%39%"; readers restore "%34%" first, then "%39%". Bytes: both
// patterns are ASCII, which never occurs inside a multi-byte UTF-8
// character, and every other byte stays as it is.
QByteArray EscapeQuotes(const QByteArray &text);
QByteArray RestoreQuotes(const QByteArray &text);

// The id of a "note:3.1=" line: 15 digits with leading zeros.
QString NoteId15(qint64 id);
// The id of "syncnote:3.1=" and "refreshnote:3.1=" lines: "0" and the id
// with leading zeros to 12 digits.
QString NoteId13(qint64 id);
// The same two ids appended to a line's bytes.
void AppendNoteId15(QByteArray &line, qint64 id);
void AppendNoteId13(QByteArray &line, qint64 id);
// NoteId15 written into `out`, which has room for kNoteIdRoom bytes; its length.
inline constexpr qsizetype kNoteIdRoom = 24;
qsizetype WriteNoteId15(qint64 id, char *out);

// A whole decimal number: one or more ASCII digits and nothing else (leading
// zeros allowed). nullopt for anything else, and for a number beyond the
// 64-bit range, which names no note either.
std::optional<qint64> WholeDecimal(const QByteArray &text);
// The value to bind for a note id field: the number, or NULL for a field that
// is not a whole decimal number, which matches no row.
SqlValue NoteIdValue(const QByteArray &field);

// Strict Base64 of UTF-8 text: the decoded bytes, which are well-formed
// UTF-8; nullopt when either is malformed.
std::optional<QByteArray> DecodeBase64Utf8(const QByteArray &text);

// A note text field stands for a system note when a lenient decoder (one
// that skips what is not Base64 and decodes the rest, as clients do) reads
// "@" as its first byte.
bool IsSystemNoteText(const QByteArray &noteField);

// A date field as a client sent it, as text: its bytes one for one (a
// Date-time text is ASCII; positions count bytes).
QString DateField(const QByteArray &field);

} // namespace server::commands
