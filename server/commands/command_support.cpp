// SPDX-License-Identifier: MIT
#include "server/commands/command_support.h"

#include "platform/clock.h"
#include "platform/codec.h"
#include "shell/gapp.h"
#include "shell/gxml.h"

#include <algorithm>
#include <cstring>

namespace server::commands {

namespace {

constexpr qint64 kSecondsPerDay = 86400;

// The fields of a Date-time text.
struct DateFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Two digits of a number below 100 at `at`.
void PutTwoDigits(char *at, int value)
{
    at[0] = char('0' + value / 10);
    at[1] = char('0' + value % 10);
}

// The time of the fields over the time of a Date-time text.
void WriteTime(const DateFields &f, char *text)
{
    PutTwoDigits(text + 11, f.hour);
    PutTwoDigits(text + 14, f.minute);
    PutTwoDigits(text + 17, f.second);
}

// The text of the fields, or no date for a year outside 1..9999, into
// kDateTextSize bytes.
void WriteFields(const DateFields &f, char *text)
{
    if (f.year < 1 || f.year > 9999) {
        std::copy_n(kNoDate, kDateTextSize, text);
        return;
    }
    PutTwoDigits(text, f.year / 100);
    PutTwoDigits(text + 2, f.year % 100);
    text[4] = '-';
    PutTwoDigits(text + 5, f.month);
    text[7] = '-';
    PutTwoDigits(text + 8, f.day);
    text[10] = ' ';
    text[13] = ':';
    text[16] = ':';
    WriteTime(f, text);
}

QString FieldsText(const DateFields &f)
{
    char text[kDateTextSize];
    WriteFields(f, text);
    return QString::fromLatin1(text, kDateTextSize);
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
qint64 DaysFromCivil(int year, int month, int day)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day is the last day of its year.
    const qint64 y = qint64(year) - (month <= 2 ? 1 : 0);
    // Division truncates toward zero; subtracting 399 first makes it round down for negative
    // years, so year -1 falls in era -1 and yoe stays within 0..399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: April, m = 1,
    // gives 31.
    const qint64 doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01, era 4 gives 584388 and doe is 135080;
    // their sum, 719468, is subtracted so that this date is day 0.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(qint64 days, DateFields &f)
{
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096 - 100 + 4
    // - 1 = 145999, which gives year 399 and not 400.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    f.day = int(doy - (153 * mp + 2) / 5 + 1);
    f.month = int(mp < 10 ? mp + 3 : mp - 9);
    // Needs the month set just above: January and February go back to the following calendar year.
    f.year = int(yoe + era * 400 + (f.month <= 2 ? 1 : 0));
}

// "yyyy-MM-dd hh:mm:ss" of ASCII digits with every field in its range; any
// other text is left to the shell's reading. For QChar and byte texts alike.
template <typename Char> bool ParseWellFormed(const Char *c, qsizetype size, DateFields &f)
{
    if (size != kDateTextSize)
        return false;
    auto unit = [c](int i) { return char16_t(c[i]); };
    auto number = [&unit](int at, int width, int &out) {
        int v = 0;
        for (int i = at; i < at + width; ++i) {
            const char16_t u = unit(i);
            if (u < u'0' || u > u'9')
                return false;
            v = v * 10 + (u - u'0');
        }
        out = v;
        return true;
    };
    if (unit(4) != u'-' || unit(7) != u'-' || unit(10) != u' ' || unit(13) != u':' || unit(16) != u':')
        return false;
    if (!number(0, 4, f.year) || !number(5, 2, f.month) || !number(8, 2, f.day) || !number(11, 2, f.hour) ||
        !number(14, 2, f.minute) || !number(17, 2, f.second))
        return false;
    return f.year >= 1 && f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= DaysInMonth(f.year, f.month) &&
           f.hour <= 23 && f.minute <= 59 && f.second <= 59;
}

// Well-formed fields moved by whole seconds.
void Shift(DateFields &f, qint64 seconds)
{
    qint64 total =
        DaysFromCivil(f.year, f.month, f.day) * kSecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second + seconds;
    qint64 days = total / kSecondsPerDay;
    qint64 rest = total % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    CivilFromDays(days, f);
    f.hour = int(rest / 3600);
    f.minute = int(rest / 60 % 60);
    f.second = int(rest % 60);
}

// The text read as a date, moved by whole seconds and written back.
QString ShiftedDateText(const QString &text, qint64 seconds)
{
    DateFields f;
    if (!ParseWellFormed(reinterpret_cast<const char16_t *>(text.constData()), text.size(), f))
        return shell::gXmlFromDate(shell::gXmlDateAddSeconds(shell::gXmlToDate(text), seconds));
    Shift(f, seconds);
    return FieldsText(f);
}

// The same for a text's bytes, into kDateTextSize bytes: every result of
// the shell's writing has that size too.
void ShiftedDateText(QByteArrayView text, qint64 seconds, char *out)
{
    // No date, the most common stored text after a date, reads and writes
    // as no date.
    if (text.isEmpty() || (text.size() == kDateTextSize && std::memcmp(text.data(), kNoDate, kDateTextSize) == 0)) {
        std::copy_n(kNoDate, kDateTextSize, out);
        return;
    }
    DateFields f;
    if (!ParseWellFormed(reinterpret_cast<const unsigned char *>(text.data()), text.size(), f)) {
        const QByteArray written = ShiftedDateText(QString::fromLatin1(text), seconds).toLatin1();
        Q_ASSERT(written.size() == kDateTextSize);
        std::copy_n(written.constData(), kDateTextSize, out);
        return;
    }
    // A well-formed text is written back as it is read; a move within its
    // day (every move for a client in UTC, most for the others) leaves the
    // date as it stands and changes the time alone.
    const qint64 time = f.hour * 3600 + f.minute * 60 + f.second + seconds;
    if (time >= 0 && time < kSecondsPerDay) {
        std::copy_n(text.data(), kDateTextSize, out);
        if (seconds != 0) {
            f.hour = int(time / 3600);
            f.minute = int(time / 60 % 60);
            f.second = int(time % 60);
            WriteTime(f, out);
        }
        return;
    }
    Shift(f, seconds);
    WriteFields(f, out);
}

QByteArray ShiftedDateBytes(QByteArrayView text, qint64 seconds)
{
    QByteArray out(kDateTextSize, Qt::Uninitialized);
    ShiftedDateText(text, seconds, out.data());
    return out;
}

} // namespace

QString DateText(const QDateTime &date)
{
    if (!date.isValid())
        return QString::fromLatin1(kNoDate);
    const QDate d = date.date();
    const QTime t = date.time();
    return FieldsText({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()});
}

const NowUTC &NowUTCTexts()
{
    // The requests of one second share its texts, made once.
    static NowUTC made;
    static qint64 madeAt = 0;
    const QDateTime now = platform::clock().utcNow();
    const qint64 second = now.toSecsSinceEpoch();
    // A clock that is not in UTC gives texts of its own zone: made anew.
    if (made.text.isNull() || second != madeAt || now.timeSpec() != Qt::UTC) {
        made.text = DateText(now);
        made.bytes = made.text.toLatin1();
        madeAt = second;
    }
    return made;
}

QString NowUTCText()
{
    return NowUTCTexts().text;
}

QString NowLocalText()
{
    return shell::gXmlFromDate(shell::gAppNowLocal());
}

QString ClientDateToUTC(const QString &text, qint32 cpusecondsfromgmt)
{
    if (shell::gXmlIsNoDate(text))
        return text;
    // Widened before the sign changes, since the lowest 32-bit value has no positive counterpart.
    // An offset of 7200 moves 12:00:00 to 10:00:00.
    return ShiftedDateText(text, -qint64(cpusecondsfromgmt));
}

QString StoredDateToClient(const QString &stored, qint32 cpusecondsfromgmt)
{
    return ShiftedDateText(stored, cpusecondsfromgmt);
}

QString StoredDateRewritten(const QString &stored)
{
    return ShiftedDateText(stored, 0);
}

QByteArray ClientDateToUTC(QByteArrayView text, qint32 cpusecondsfromgmt)
{
    // No date stays as it is, as in the shell's test.
    if (text.isEmpty() || text == QByteArrayView(kNoDate))
        return text.toByteArray();
    return ShiftedDateBytes(text, -qint64(cpusecondsfromgmt));
}

QByteArray StoredDateToClient(QByteArrayView stored, qint32 cpusecondsfromgmt)
{
    return ShiftedDateBytes(stored, cpusecondsfromgmt);
}

void StoredDateToClient(QByteArrayView stored, qint32 cpusecondsfromgmt, char *out)
{
    ShiftedDateText(stored, cpusecondsfromgmt, out);
}

QByteArray StoredDateRewritten(QByteArrayView stored)
{
    return ShiftedDateBytes(stored, 0);
}

QByteArray EscapeQuotes(const QByteArray &text)
{
    QByteArray out = text;
    if (out.contains('"'))
        out.replace('"', "%34%");
    if (out.contains('\''))
        out.replace('\'', "%39%");
    return out;
}

QByteArray RestoreQuotes(const QByteArray &text)
{
    QByteArray out = text;
    if (out.contains('%')) {
        // The order decides overlapping patterns: "%39%34%" becomes %39 followed by a double
        // quote, because the first pass uses up the shared percent sign.
        out.replace("%34%", "\"");
        out.replace("%39%", "'");
    }
    return out;
}

namespace {
// The number in decimal with leading zeros to the width, as QString::arg
// writes it (a negative number's sign before the zeros), into `out`, which
// has room for 24 bytes; its length.
qsizetype ZeroPadded(qint64 value, int width, char *out)
{
    char digits[24];
    int n = 0;
    // The digits of the magnitude, which the lowest value has too.
    quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    char *at = out;
    if (value < 0) {
        *at++ = '-';
        --width;
    }
    for (int i = n; i < width; ++i)
        *at++ = '0';
    for (int i = n - 1; i >= 0; --i)
        *at++ = digits[i];
    return at - out;
}

QString ZeroPadded(qint64 value, int width)
{
    char text[24];
    return QString::fromLatin1(text, ZeroPadded(value, width, text));
}

void AppendZeroPadded(QByteArray &line, qint64 value, int width)
{
    char text[24];
    line.append(text, ZeroPadded(value, width, text));
}
} // namespace

QString NoteId15(qint64 id)
{
    return ZeroPadded(id, 15);
}

QString NoteId13(qint64 id)
{
    return QLatin1Char('0') + ZeroPadded(id, 12);
}

void AppendNoteId15(QByteArray &line, qint64 id)
{
    AppendZeroPadded(line, id, 15);
}

qsizetype WriteNoteId15(qint64 id, char *out)
{
    // Every id the store gives has at most 15 digits: written from its
    // last, the zeros before it at once.
    if (id >= 0 && id < 1000000000000000) {
        char *at = out + 15;
        quint64 rest = quint64(id);
        do {
            *--at = char('0' + rest % 10);
            rest /= 10;
        } while (rest > 0);
        std::fill(out, at, '0');
        return 15;
    }
    return ZeroPadded(id, 15, out);
}

void AppendNoteId13(QByteArray &line, qint64 id)
{
    line.append('0');
    AppendZeroPadded(line, id, 12);
}

std::optional<qint64> WholeDecimal(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // toLongLong alone would also accept a sign or surrounding white space, such as "+5".
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

SqlValue NoteIdValue(const QByteArray &field)
{
    if (const auto id = WholeDecimal(field))
        return SqlValue(*id);
    return SqlValue(nullptr);
}

std::optional<QByteArray> DecodeBase64Utf8(const QByteArray &text)
{
    auto bytes = platform::base64Decode(text);
    if (!bytes || !bytes->isValidUtf8())
        return std::nullopt;
    return bytes;
}

bool IsSystemNoteText(const QByteArray &noteField)
{
    // Only the first byte matters, and it comes from the first two letters
    // of the Base64 alphabet in the text (the lenient decoder skips all
    // else, "=" included): only those are decoded, never the rest of a long
    // note.
    const auto isLetter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    QByteArray head;
    for (qsizetype i = 0; i < noteField.size() && head.size() < 2; ++i) {
        if (isLetter(noteField.at(i)))
            head.append(noteField.at(i));
    }
    const QByteArray decoded = platform::base64DecodeLenient(head);
    return !decoded.isEmpty() && decoded.front() == '@';
}

QString DateField(const QByteArray &field)
{
    // Bytes above ASCII become one character each, so they fail the digit test of ParseWellFormed
    // and the text goes to the shell's reading.
    return QString::fromLatin1(field);
}

} // namespace server::commands
