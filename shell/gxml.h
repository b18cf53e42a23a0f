// SPDX-License-Identifier: MIT
// Text forms of plain values (booleans, integers, dates) and the dialog that
// reports a failure of reading or writing one of the program's XML files.
//
// Dates. The program's dates are zone-free calendar values: a QDateTime whose
// timeSpec is Qt::UTC and whose date and time fields are the wall-clock
// fields as they stand, in whatever zone the owner of the value says (note
// dates are UTC, account dates and log lines the server's local time). Using
// UTC as the timeSpec keeps Qt's zone rules out of the arithmetic: a wall-clock
// time inside a daylight-saving gap stays as written, and moving a date by N
// seconds moves it by exactly N seconds. An invalid QDateTime is "no date".
#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <variant>

namespace shell {

// ---- Boolean text: "True"/"False"; reads true only for the exact texts
// "1", "Y", "True", "true" and "TRUE" (so "yes" and "tRUE" read false).
bool gXmlToBoolean(const QString &text);
QString gXmlFromBoolean(bool value);
// Y/N text of the DNS-SD active flag.
QString gXmlBoolean2YN(bool value);

// ---- Integer text: decimal, "-" for negatives, no plus sign or leading zeros.
QString gXmlFromInteger(qint32 value);
// Reads the decimal number at the start of the text. Blanks and tabs before
// it are skipped and one "+" or "-" sign is taken; reading stops at the first
// character that is not a digit (so "80x" is 80 and "12.7" is 12). A text
// without a leading number reads 0; a value beyond the 32-bit range reads as
// the nearest bound. Never fails.
qint32 gXmlToInteger(const QString &text);
// The same for a text's bytes, each byte one character.
qint32 gXmlToInteger(QByteArrayView text);

// ---- Date-time text: "yyyy-MM-dd hh:mm:ss", 19 characters.
inline constexpr const char *kXmlNoDate = "0000-00-00 00:00:00";

// The date's own fields, in the date's own timeSpec, as a Date-time text.
// A date that has no four-digit year (invalid, before year 1, after 9999)
// gives "0000-00-00 00:00:00".
QString gXmlFromDate(const QDateTime &date);

// Reads the fields at their fixed positions (1-4 year, 6-7 month, 9-10 day,
// 12-13 hour, 15-16 minute, 18-19 second; each by the Integer text rule, a
// field past the end of the text reads 0) and builds the zone-free value
// described above. Fields out of range carry over as calendar arithmetic:
// month 13 is January of the next year, day 0 the last day of the month
// before, hour 24 the next day. A year field below 1 (so
// "0000-00-00 00:00:00") gives no date (an invalid QDateTime), which writes
// back as "0000-00-00 00:00:00". Never fails.
QDateTime gXmlToDate(const QString &text);

// The date moved by whole seconds, by calendar arithmetic on the zone-free
// value (no daylight-saving rule applies). No date stays no date.
QDateTime gXmlDateAddSeconds(const QDateTime &date, qint64 seconds);

// True for the empty text and for "0000-00-00 00:00:00": the texts that a
// conversion between zones passes on unchanged.
bool gXmlIsNoDate(const QString &text);

// A Date-time text moved by whole seconds (read, moved, written). The empty
// text and "0000-00-00 00:00:00" come back unchanged.
QString gXmlShiftDateText(const QString &text, qint64 seconds);

// The wall-clock fields of any QDateTime (local, UTC, offset) as the
// zone-free value, e.g. of platform::clock().localNow().
QDateTime gXmlWallClock(const QDateTime &any);

// ---- XML failures. Qt's XML classes do not throw; the routines that read
// and write the XML files turn each failure into one of these values and
// hand it to the reporter of its kind.
struct XmlException {
    int errorNumber = 0;
    QString message;
};
struct XmlDomException {
    int errorNumber = 0;
    QString message;
};
struct XmlReaderException {
    int errorNumber = 0;
    QString message;
};
using XmlFailure = std::variant<XmlException, XmlDomException, XmlReaderException>;

// Error numbers the program's XML routines use.
enum XmlErrorNumber : int {
    kXmlErrorNotWellFormed = 2, // XmlException: the parser refused the text
    kXmlErrorInvalidName = 5,   // XmlDomException: not an XML name (the DOM's INVALID_CHARACTER_ERR)
    kXmlErrorFileRead = 100,    // XmlException: the file could not be opened or read
    kXmlErrorFileWrite = 101,   // XmlException: the file could not be written or put in place
};

// The XML error dialog, through platform::presenter(): caution icon, one
// "OK" button, message = prefix + error number + " " + location, explanation
// = the failure's message. Returns when the operator has pressed OK.
void gXmlException(const XmlException &e, const QString &location);             // "XmlException Error "
void gXmlDomException(const XmlDomException &e, const QString &location);       // "XmlDomException Error "
void gXmlReaderException(const XmlReaderException &e, const QString &location); // "XmlReaderException Error "
// Hands the failure to the reporter of its kind.
void gXmlReport(const XmlFailure &failure, const QString &location);

} // namespace shell
