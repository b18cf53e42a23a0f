// SPDX-License-Identifier: MIT
#include "shell/xml_file.h"

#include <QDomProcessingInstruction>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>

namespace shell::detail {

namespace {
// Negative means no injected fault; zero or more is the number of bytes xmlWriteFileAtomic lets
// through before it fails. The value is process-wide and stays until it is set again.
qint64 g_writeFaultAfter = -1;
}

std::optional<XmlFailure> xmlParse(const QByteArray &text, QDomDocument *doc)
{
    QString message;
    int line = 0;
    int column = 0;
    // The call fills message, line and column when the text does not parse, so the failure below
    // can point to the spot.
    if (doc->setContent(text, false, &message, &line, &column))
        return std::nullopt;
    return XmlException{kXmlErrorNotWellFormed,
                        QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column)};
}

std::optional<XmlFailure> xmlReadFile(const QString &path, QDomDocument *doc)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return XmlException{kXmlErrorFileRead, QStringLiteral("Cannot open %1: %2").arg(path, file.errorString())};
    const QByteArray text = file.readAll();
    // readAll returns what it got even when reading fails part way. Without this check a cut-off
    // text would be reported as malformed XML, not as a read failure.
    if (file.error() != QFileDevice::NoError)
        return XmlException{kXmlErrorFileRead, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString())};
    return xmlParse(text, doc);
}

void xmlSetDeclaration(QDomDocument &doc)
{
    const QDomProcessingInstruction decl =
        doc.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\""));
    // An empty document gives a null node here. It is no processing instruction, so insertBefore
    // gets it and puts the declaration in as the first child.
    const QDomNode first = doc.firstChild();
    if (first.isProcessingInstruction() && first.nodeName() == QLatin1String("xml"))
        doc.replaceChild(decl, first);
    else
        doc.insertBefore(decl, first);
}

QByteArray xmlSerialize(const QDomDocument &doc)
{
    // Indents by one space a level. toByteArray encodes as UTF-8, which is what xmlSetDeclaration
    // declares.
    return doc.toByteArray(1);
}

std::optional<XmlFailure> xmlWriteFileAtomic(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    auto failure = [&](const char *what) -> XmlFailure {
        // Taken before cancelWriting, which sets an error text of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        return XmlException{kXmlErrorFileWrite,
                            QStringLiteral("Cannot %1 %2: %3").arg(QLatin1String(what), path, reason)};
    };
    if (!file.open(QIODevice::WriteOnly))
        return failure("create");
    // Only a limit below the size bites: with 100, a 101-byte write fails and a 100-byte one goes
    // through.
    if (g_writeFaultAfter >= 0 && g_writeFaultAfter < bytes.size()) {
        file.write(bytes.left(g_writeFaultAfter));
        file.cancelWriting();
        return XmlException{kXmlErrorFileWrite, QStringLiteral("Cannot write %1: the write was cut short").arg(path)};
    }
    if (file.write(bytes) != bytes.size())
        return failure("write");
    // Errors held back until the flush or the rename show only here. A failed commit drops the
    // temporary file itself, so nothing is cancelled.
    if (!file.commit())
        return XmlException{kXmlErrorFileWrite, QStringLiteral("Cannot replace %1: %2").arg(path, file.errorString())};
    return std::nullopt;
}

void xmlSetWriteFaultForTesting(qint64 failAfterBytes)
{
    g_writeFaultAfter = failAfterBytes;
}

bool xmlIsName(const QString &name)
{
    if (name.isEmpty() || !xmlIsLegalText(name))
        return false;
    // Let the reader that loads the files decide, so that whatever is
    // written as a name is read back as the same name.
    QXmlStreamReader reader(QLatin1Char('<') + name + QStringLiteral("/>"));
    // As in xmlParse, so a name with an undeclared prefix, such as a:b, passes.
    reader.setNamespaceProcessing(false);
    bool sawElement = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // The whole text must be the name: "a b='1'" parses as an element, but one named a, so
            // it is refused.
            if (sawElement || reader.qualifiedName() != name)
                return false;
            sawElement = true;
        }
    }
    // The loop also ends on a parse error, hence the second test.
    return sawElement && !reader.hasError();
}

bool xmlIsLegalText(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return false;
            // Steps over the low half: D83D DE00 is one legal character.
            ++i;
            continue;
        }
        if (QChar::isLowSurrogate(c))
            return false;
        if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
    }
    return true;
}

} // namespace shell::detail
