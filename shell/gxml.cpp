// SPDX-License-Identifier: MIT
#include "shell/gxml.h"

#include "platform/presenter.h"

#include <limits>

namespace shell {

// Converts booleans, integers and zone-free dates to fixed texts and back, and shows XML failures
// in a modal dialog. The date reader cuts its text into fixed columns and passes each to the
// integer reader, so both treat odd input alike. Moving a date text means reading it into a
// UTC-labelled QDateTime, adding seconds and writing it again, with an invalid QDateTime standing
// for no date on the way. The readers report no errors: unusable input gives false, 0, the nearest
// bound or no date.
bool gXmlToBoolean(const QString &text)
{
    static const char *const trueTexts[] = {"1", "Y", "True", "true", "TRUE"};
    for (const char *t : trueTexts) {
        if (text == QLatin1String(t))
            return true;
    }
    return false;
}

QString gXmlFromBoolean(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString gXmlBoolean2YN(bool value)
{
    return value ? QStringLiteral("Y") : QStringLiteral("N");
}

QString gXmlFromInteger(qint32 value)
{
    return QString::number(value);
}

namespace {
// For UTF-16 code units and bytes alike.
template <typename Char> qint32 toInteger(const Char *text, qsizetype n)
{
    qsizetype i = 0;
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range, so
    // any length of digits saturates instead of overflowing.
    constexpr qint64 limit = qint64(std::numeric_limits<qint32>::max()) + 1;
    qint64 value = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (value <= limit)
            value = value * 10 + (text[i] - u'0');
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (value < std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(value);
}
} // namespace

qint32 gXmlToInteger(const QString &text)
{
    return toInteger(reinterpret_cast<const char16_t *>(text.constData()), text.size());
}

qint32 gXmlToInteger(QByteArrayView text)
{
    return toInteger(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

// ---- dates

QString gXmlFromDate(const QDateTime &date)
{
    if (!date.isValid())
        return QString::fromLatin1(kXmlNoDate);
    const QDate d = date.date();
    const QTime t = date.time();
    // Four-digit years keep the text at 19 characters, the columns gXmlToDate reads from.
    // Milliseconds are dropped.
    if (d.year() < 1 || d.year() > 9999)
        return QString::fromLatin1(kXmlNoDate);
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'));
}

QDateTime gXmlToDate(const QString &text)
{
    // mid() past the end gives what is there, or the empty text (read as 0).
    auto field = [&text](qsizetype from, qsizetype length) { return gXmlToInteger(text.mid(from - 1, length)); };
    // A missing month or day reads 0 and so counts backwards: "2024" alone becomes 2023-11-30
    // 00:00:00.
    const qint32 year = field(1, 4);
    const qint32 month = field(6, 2);
    const qint32 day = field(9, 2);
    const qint32 hour = field(12, 2);
    const qint32 minute = field(15, 2);
    const qint32 second = field(18, 2);
    if (year < 1)
        return QDateTime();
    // Start at 1 January of the year and add the other fields, so that an
    // out-of-range field carries into the next larger one.
    const QDate start = QDate(year, 1, 1).addMonths(month - 1).addDays(qint64(day) - 1);
    // The time is added as seconds because a QTime cannot hold hour 24. "2023-13-00 24:00:00" goes
    // to 2024-01-01, back one day to 2023-12-31, then on to 2024-01-01 00:00:00.
    const QDateTime midnight(start, QTime(0, 0), Qt::UTC);
    return midnight.addSecs(qint64(hour) * 3600 + qint64(minute) * 60 + second);
}

QDateTime gXmlDateAddSeconds(const QDateTime &date, qint64 seconds)
{
    if (!date.isValid())
        return QDateTime();
    // Relabelling as UTC comes first; adding seconds to a local QDateTime would apply
    // daylight-saving rules.
    return gXmlWallClock(date).addSecs(seconds);
}

bool gXmlIsNoDate(const QString &text)
{
    return text.isEmpty() || text == QLatin1String(kXmlNoDate);
}

QString gXmlShiftDateText(const QString &text, qint64 seconds)
{
    if (gXmlIsNoDate(text))
        return text;
    // A text that is neither empty nor the no-date text but has no usable year, such as "abc",
    // comes back as the no-date text.
    return gXmlFromDate(gXmlDateAddSeconds(gXmlToDate(text), seconds));
}

QDateTime gXmlWallClock(const QDateTime &any)
{
    if (!any.isValid())
        return QDateTime();
    // The fields are copied, not converted: 10:00 local time becomes 10:00 labelled UTC.
    return QDateTime(any.date(), any.time(), Qt::UTC);
}

// ---- the XML error dialog

namespace {

void showXmlErrorDialog(const char *prefix, int errorNumber, const QString &message, const QString &location)
{
    platform::ModalBox box;
    box.icon = platform::ModalBox::Icon::Caution;
    // Error 2 at gWinCoordLoad reads "XmlException Error 2 gWinCoordLoad".
    box.message = QLatin1String(prefix) + gXmlFromInteger(errorNumber) + QLatin1Char(' ') + location;
    box.explanation = message;
    box.buttons = {QStringLiteral("OK")};
    box.defaultButton = 0;
    platform::presenter().present(box);
}

} // namespace

void gXmlException(const XmlException &e, const QString &location)
{
    showXmlErrorDialog("XmlException Error ", e.errorNumber, e.message, location);
}

void gXmlDomException(const XmlDomException &e, const QString &location)
{
    showXmlErrorDialog("XmlDomException Error ", e.errorNumber, e.message, location);
}

void gXmlReaderException(const XmlReaderException &e, const QString &location)
{
    showXmlErrorDialog("XmlReaderException Error ", e.errorNumber, e.message, location);
}

void gXmlReport(const XmlFailure &failure, const QString &location)
{
    // A new kind added to XmlFailure needs its own branch here, or its failures pass without a
    // dialog.
    if (const auto *e = std::get_if<XmlException>(&failure))
        gXmlException(*e, location);
    else if (const auto *d = std::get_if<XmlDomException>(&failure))
        gXmlDomException(*d, location);
    else if (const auto *r = std::get_if<XmlReaderException>(&failure))
        gXmlReaderException(*r, location);
}

} // namespace shell
