// SPDX-License-Identifier: MIT
// The port field of the Preferences page as numbers: the number a text
// begins with, the port stored from it and the label beside the field.
#pragma once

#include <QString>
#include <QtGlobal>

namespace console {

// The number at the start of text: optional blanks, an optional sign,
// digits with an optional fraction and exponent. 0 when the text does not
// begin with a number. Too large a number gives an infinity of its sign.
double leadingNumber(const QString &text);

// A real as text: a whole number without decimals ("2001"), else the
// shortest form that reads back to the same value ("12331.9"); very large
// and very small numbers in exponent form.
QString realText(double value);

// The port stored for the field's text: the leading number truncated toward
// zero; beyond the range of a 32-bit integer, the nearest bound.
qint32 portFromText(const QString &text);

// The label beside the port field: "- " and the field's number plus 1, the
// port of the user-list service.
QString nextPortLabel(const QString &portText);

} // namespace console
