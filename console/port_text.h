// SPDX-License-Identifier: MIT
// The port field of the Preferences page as numbers: the number a text
// begins with, the port stored from it and the label beside the field.
#pragma once

#include <QString>
#include <QValidator>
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

// The note port that a port text leads to: below 1024 (an empty field too)
// the preferences read 12330.
qint32 usedPort(const QString &portText);

// The label beside the port field: "- " and the port the user-list service
// takes, the port after the used one.
QString nextPortLabel(const QString &portText);

// Takes whole numbers from 0 to 65535 alone, digits only (an empty field is
// allowed while typing): what a port can be.
class cPortValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

} // namespace console
