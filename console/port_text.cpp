// SPDX-License-Identifier: MIT
#include "console/port_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace console {

double leadingNumber(const QString &text)
{
    // Only the ASCII number prefix counts; strtod reads it in the C locale's
    // form, which is the form the field shows.
    QByteArray prefix;
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t'))
        ++i;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The prefix ends at the first character outside ASCII, so the cast to char below loses
        // nothing.
        if (c.unicode() > 0x7F)
            break;
        prefix.append(char(c.unicode()));
    }
    const char *begin = prefix.constData();
    char *end = nullptr;
    // A hexadecimal form or an "inf"/"nan" word is not a number here.
    const char *p = begin;
    if (*p == '+' || *p == '-')
        ++p;
    // strtod would accept "inf" and "nan", so a digit, or a point and a digit, is required first:
    // "-.5" passes, while "-." and an empty text give 0.
    if (!(std::isdigit(static_cast<unsigned char>(*p)) ||
          (*p == '.' && std::isdigit(static_cast<unsigned char>(p[1])))))
        return 0.0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        return 0.0;
    // strtod stops at the first character that does not fit, so "80abc" gives 80.
    const double value = std::strtod(begin, &end);
    return end == begin ? 0.0 : value;
}

QString realText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Below 1e15 a double holds every whole number exactly and the cast to qint64 cannot overflow.
    // 2001.0 gives "2001", while 1e15 itself falls through to "1e+15".
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

qint32 portFromText(const QString &text)
{
    const double value = std::trunc(leadingNumber(text));
    // Both bounds are tested before the cast, because converting a double outside the range of
    // qint32 is undefined; infinities end here too. "12331.9" passes through as 12331.
    if (value <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    if (value >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    return qint32(value);
}

qint32 usedPort(const QString &portText)
{
    const qint32 port = portFromText(portText);
    // 1023 becomes 12330 and 1024 stays. There is no upper limit here beyond that of
    // portFromText().
    return port < 1024 ? 12330 : port;
}

QString nextPortLabel(const QString &portText)
{
    // Added in 64 bits, so the largest port value, 2147483647, gives 2147483648 instead of
    // overflowing. An empty field gives "- 12331".
    return QStringLiteral("- ") + QString::number(qint64(usedPort(portText)) + 1);
}

QValidator::State cPortValidator::validate(QString &input, int &) const
{
    if (input.isEmpty())
        return Intermediate;
    // Five characters at most keep toInt() below from overflowing. Leading zeros count towards the
    // five: "00080" is accepted, "000080" is not.
    if (input.size() > 5)
        return Invalid;
    for (const QChar c : input)
        if (c < u'0' || c > u'9')
            return Invalid;
    return input.toInt() <= 65535 ? Acceptable : Invalid;
}

} // namespace console
