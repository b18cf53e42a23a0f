// SPDX-License-Identifier: MIT
// File and document plumbing shared by the preferences and the window
// positions: each failure comes back as an XmlFailure for the XML error
// dialog, never as an exception.
#pragma once

#include "shell/gxml.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <optional>

namespace shell::detail {

// Parses the text into *doc (namespace processing off, as written).
std::optional<XmlFailure> xmlParse(const QByteArray &text, QDomDocument *doc);
// Reads the whole file and parses it.
std::optional<XmlFailure> xmlReadFile(const QString &path, QDomDocument *doc);

// Makes the document's first node the declaration
// <?xml version="1.0" encoding="UTF-8"?>, replacing any other one, so that
// every file is written in UTF-8 with the same declaration.
void xmlSetDeclaration(QDomDocument &doc);
// The document as written to disk.
QByteArray xmlSerialize(const QDomDocument &doc);

// Writes the bytes to a temporary file beside the path and puts it in place
// only once it is complete, so a failed write leaves the old file as it was.
std::optional<XmlFailure> xmlWriteFileAtomic(const QString &path, const QByteArray &bytes);
// Tests: make the next writes fail after this many bytes (-1: never).
void xmlSetWriteFaultForTesting(qint64 failAfterBytes);

// True when the text is an element name that reads back as itself.
bool xmlIsName(const QString &name);
// True when every character is one that XML 1.0 can hold (no control
// characters other than tab, line feed and carriage return, no U+FFFE or
// U+FFFF, no lone surrogate).
bool xmlIsLegalText(const QString &text);

} // namespace shell::detail
