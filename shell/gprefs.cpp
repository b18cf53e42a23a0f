// SPDX-License-Identifier: MIT
#include "shell/gprefs.h"

#include "platform/cipher.h"
#include "platform/codec.h"
#include "platform/sysinfo.h"
#include "shell/gtext.h"
#include "shell/gxml.h"
#include "shell/xml_file.h"

#include <QFile>
#include <QFileInfo>
#include <memory>

namespace shell {

namespace {

using detail::xmlIsLegalText;

const QString kPreferencesFile = QStringLiteral("Preferences");
const QString kPreferencesSaveFile = QStringLiteral("PreferencesSave");
const QString kRootElement = QStringLiteral("preferences");

// The document of a first run: the declaration and the empty root, 52 characters.
const char kFirstRunText[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><preferences/>";
static_assert(sizeof(kFirstRunText) - 1 == 52);

// XML 1.0 cannot hold control characters, and its parser drops a text that
// is only white space. Such a value is stored as Base64 of its UTF-8 bytes,
// marked by this attribute, so that whatever a setter took reads back the
// same after the next start.
const QString kEncodingAttribute = QStringLiteral("encoding");
const QString kBase64 = QStringLiteral("base64");

bool isXmlSpaceOnly(const QString &value)
{
    if (value.isEmpty())
        return false;
    for (QChar c : value) {
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    }
    return true;
}

bool needsEncoding(const QString &value)
{
    return !xmlIsLegalText(value) || isXmlSpaceOnly(value);
}

QString currentUserName()
{
    return platform::systemInfo().userName();
}

// Stands in for the object before start-up made it: unloaded, so it answers
// as for absent keys, ignores setters and never writes.
class Unloaded final : public cPreferences {
public:
    Unloaded() : cPreferences(NoCheck{}) {}
    void Load() override {}
    void Save() override {}
};

std::unique_ptr<cPreferences> &instance()
{
    static std::unique_ptr<cPreferences> pref;
    return pref;
}

} // namespace

cPreferences::cPreferences()
{
    gPrefCheck();
}

cPreferences::cPreferences(NoCheck) {}

cPreferences::~cPreferences() = default;

void cPreferences::Load()
{
    const QString location = QStringLiteral("cPreferences/Load");
    gPrefCheck();
    XDoc = QDomDocument();
    XRoot = QDomElement();
    const QString path = gPrefFile(kPreferencesFile);
    if (QFileInfo::exists(path)) {
        QDomDocument doc;
        if (const auto failure = detail::xmlReadFile(path, &doc)) {
            // Failed state: nothing usable in memory, and Save will not
            // overwrite the file that could not be read.
            gXmlReport(*failure, location);
            return;
        }
        // A document under another root is no preferences file of this
        // program (another program's file, or an edit gone wrong): it is
        // refused like any other file that cannot be read, and left as it
        // is for the user to mend, rather than read and then rewritten
        // under a root the next start would refuse as well. It gets the
        // number of a file that does not parse: the same message.
        if (const QString root = doc.documentElement().tagName(); root != kRootElement) {
            gXmlReport(XmlException{kXmlErrorNotWellFormed,
                                    QStringLiteral("%1 is no preferences file: its root element is <%2>, not <%3>")
                                        .arg(path, root, kRootElement)},
                       location);
            return;
        }
        XDoc = doc;
        detail::xmlSetDeclaration(XDoc);
    } else {
        if (const auto failure = detail::xmlParse(QByteArray(kFirstRunText), &XDoc)) {
            gXmlReport(*failure, location);
            XDoc = QDomDocument();
            return;
        }
        detail::xmlSetDeclaration(XDoc);
        XRoot = XDoc.documentElement();
        Build(QStringLiteral("BonjourName"), currentUserName());
        Build(QStringLiteral("StartAtLogin"), gXmlFromBoolean(true));
        if (const auto failure = detail::xmlWriteFileAtomic(path, detail::xmlSerialize(XDoc))) {
            // The settings stay usable in memory; the next Save tries again.
            gXmlReport(*failure, location);
            return;
        }
    }
    XRoot = XDoc.documentElement();
}

void cPreferences::Save()
{
    if (XDoc.isNull() || XRoot.isNull())
        return;
    gPrefCheck();
    // The new file is written whole beside the old one and then put in its
    // place, so the previous settings survive any failed write. A
    // "PreferencesSave" left by an older, interrupted save goes once a save
    // has succeeded.
    if (const auto failure = detail::xmlWriteFileAtomic(gPrefFile(kPreferencesFile), detail::xmlSerialize(XDoc))) {
        gXmlReport(*failure, QStringLiteral("cPreferences/Save"));
        return;
    }
    QFile::remove(gPrefFile(kPreferencesSaveFile));
}

void cPreferences::Build(const QString &key, const QString &value)
{
    if (XRoot.isNull())
        return;
    if (!detail::xmlIsName(key)) {
        gXmlDomException(
            XmlDomException{kXmlErrorInvalidName, QStringLiteral("Not a valid element name: \"%1\"").arg(key)},
            QStringLiteral("cPreferences/Build"));
        return;
    }
    for (QDomNode node = XRoot.firstChild(); !node.isNull();) {
        const QDomNode next = node.nextSibling();
        if (node.isElement() && gTextSame(node.nodeName(), key))
            XRoot.removeChild(node);
        node = next;
    }
    QDomElement element = XDoc.createElement(key);
    XRoot.appendChild(element);
    if (needsEncoding(value)) {
        element.setAttribute(kEncodingAttribute, kBase64);
        element.appendChild(XDoc.createTextNode(QString::fromLatin1(platform::base64Encode(value.toUtf8()))));
    } else {
        element.appendChild(XDoc.createTextNode(value));
    }
}

QString cPreferences::Parse(const QString &key) const
{
    if (XRoot.isNull())
        return QString();
    const QDomElement root = XDoc.documentElement();
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement() || !gTextSame(node.nodeName(), key) || !node.hasChildNodes())
            continue;
        const QString value = node.firstChild().nodeValue();
        if (node.toElement().attribute(kEncodingAttribute) != kBase64)
            return value;
        const std::optional<QByteArray> bytes = platform::base64Decode(value.toLatin1());
        return bytes ? QString::fromUtf8(*bytes) : QString();
    }
    return QString();
}

QByteArray cPreferences::serialized() const
{
    return XDoc.isNull() ? QByteArray() : detail::xmlSerialize(XDoc);
}

// ---- typed settings

bool cPreferences::DebugLog() const
{
    return gXmlToBoolean(Parse(QStringLiteral("DebugLog")));
}
void cPreferences::SetDebugLog(bool value)
{
    Build(QStringLiteral("DebugLog"), gXmlFromBoolean(value));
}

QString cPreferences::AppVersion() const
{
    return Parse(QStringLiteral("AppVersion"));
}
void cPreferences::SetAppVersion(const QString &value)
{
    Build(QStringLiteral("AppVersion"), value);
}

QString cPreferences::BonjourName() const
{
    const QString name = Parse(QStringLiteral("BonjourName"));
    return name.isEmpty() ? currentUserName() : name;
}
void cPreferences::SetBonjourName(const QString &value)
{
    Build(QStringLiteral("BonjourName"), value);
}

bool cPreferences::RunAtStart() const
{
    return gXmlToBoolean(Parse(QStringLiteral("RunAtStart")));
}
void cPreferences::SetRunAtStart(bool value)
{
    Build(QStringLiteral("RunAtStart"), gXmlFromBoolean(value));
}

qint32 cPreferences::BonjourPort() const
{
    const qint32 port = gXmlToInteger(Parse(QStringLiteral("BonjourPort")));
    return port < 1024 ? 12330 : port;
}
void cPreferences::SetBonjourPort(qint32 value)
{
    Build(QStringLiteral("BonjourPort"), gXmlFromInteger(value));
}

bool cPreferences::StartAtLogin() const
{
    return gXmlToBoolean(Parse(QStringLiteral("StartAtLogin")));
}
void cPreferences::SetStartAtLogin(bool value)
{
    Build(QStringLiteral("StartAtLogin"), gXmlFromBoolean(value));
}

QString cPreferences::SMTPServerAddress() const
{
    return Parse(QStringLiteral("SMTPServerAddress"));
}
void cPreferences::SetSMTPServerAddress(const QString &value)
{
    Build(QStringLiteral("SMTPServerAddress"), value);
}

qint32 cPreferences::SMTPServerPort() const
{
    return gXmlToInteger(Parse(QStringLiteral("SMTPServerPort")));
}
void cPreferences::SetSMTPServerPort(qint32 value)
{
    Build(QStringLiteral("SMTPServerPort"), gXmlFromInteger(value));
}

QString cPreferences::SMTPUsername() const
{
    return Parse(QStringLiteral("SMTPUsername"));
}
void cPreferences::SetSMTPUsername(const QString &value)
{
    Build(QStringLiteral("SMTPUsername"), value);
}

QString cPreferences::SMTPPassword() const
{
    return platform::passwordCipher().decrypt(Parse(QStringLiteral("SMTPPassword"))).value_or(QString());
}
void cPreferences::SetSMTPPassword(const QString &value)
{
    Build(QStringLiteral("SMTPPassword"), platform::passwordCipher().encrypt(value));
}

bool cPreferences::BonjourActive() const
{
    return true;
}

// ---- module gPrefs

cPreferences &gPref()
{
    if (cPreferences *p = instance().get())
        return *p;
    static Unloaded standIn;
    return standIn;
}

void gPrefInit()
{
    gPrefCheck();
    auto pref = std::make_unique<cPreferences>();
    instance() = std::move(pref);
    instance()->Load();
}

void gPrefSave()
{
    gPref().Save();
}

void gPrefRelease()
{
    instance().reset();
}

} // namespace shell
