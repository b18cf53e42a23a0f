// SPDX-License-Identifier: MIT
#include "platform/installation.h"

#include "platform/folders.h"
#include "platform/presenter.h"
#include "platform/terminate.h"

#include <QFile>
#include <QMap>
#include <QUrl>

namespace platform {

namespace {
// Reads the settings file, checks its four values and keeps the result behind one shared pointer.
// installation() returns what the pointer refers to and loads the file only while it is null.
// useInstallationSettings loads the file at once and sets the pointer, and setInstallation points
// it at settings the caller must keep alive.
const InstallationSettings *g_settings = nullptr;

bool isAbsoluteWebAddress(const QString &text)
{
    // Strict parsing refuses malformed text instead of repairing it; the host test turns down
    // forms such as "http:/page", which has a scheme and a path but no host.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}
} // namespace

QString installationSettingsPath()
{
    return folder(Folder::Resources) + QStringLiteral("/installation.conf");
}

std::optional<InstallationSettings> loadInstallationSettings(const QString &path, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<InstallationSettings> {
        if (error)
            *error = QStringLiteral("The installation settings file %1 %2.").arg(path, why);
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(QStringLiteral("cannot be read (%1)").arg(file.errorString()));

    // "key = value" lines; blank lines and lines starting with # are comments.
    QMap<QString, QString> values;
    int lineNo = 0;
    while (!file.atEnd()) {
        ++lineNo;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = int(line.indexOf(QLatin1Char('=')));
        // Covers both a missing equals sign (-1) and an empty key (0). lineNo also counts blank
        // and comment lines, so it matches the line in the file.
        if (eq <= 0)
            return fail(QStringLiteral("has a line without \"key = value\" (line %1)").arg(lineNo));
        // The first equals sign splits the line, so a web address may contain more of them. A key
        // given twice keeps its last value, and an unknown key is ignored.
        values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }

    InstallationSettings s;
    s.cipherKey = values.value(QStringLiteral("cipherKey"));
    s.defaultAccountPassword = values.value(QStringLiteral("defaultAccountPassword"));
    s.productSiteAddress = values.value(QStringLiteral("productSiteAddress"));
    s.makerWebAddress = values.value(QStringLiteral("makerWebAddress"));

    // Sixteen letters from a to z are also sixteen UTF-8 bytes, the key length AES-128 needs; a
    // missing key reads as empty and fails here.
    bool keyOk = s.cipherKey.size() == 16;
    for (QChar c : s.cipherKey)
        keyOk = keyOk && c >= QLatin1Char('a') && c <= QLatin1Char('z');
    if (!keyOk)
        return fail(QStringLiteral("needs cipherKey: exactly 16 lower-case letters"));
    if (s.defaultAccountPassword.isEmpty())
        return fail(QStringLiteral("needs defaultAccountPassword: a non-empty password"));
    if (!isAbsoluteWebAddress(s.productSiteAddress))
        return fail(QStringLiteral("needs productSiteAddress: an absolute http or https address"));
    if (!isAbsoluteWebAddress(s.makerWebAddress))
        return fail(QStringLiteral("needs makerWebAddress: an absolute http or https address"));
    return s;
}

bool useInstallationSettings(QString *error)
{
    static InstallationSettings loaded;
    auto s = loadInstallationSettings(installationSettingsPath(), error);
    if (!s)
        return false;
    // Copied only after the checks have passed, so a bad file leaves the settings in use
    // untouched. References already handed out to this object see the new values.
    loaded = *s;
    g_settings = &loaded;
    return true;
}

const InstallationSettings &installation()
{
    if (!g_settings) {
        QString error;
        if (!useInstallationSettings(&error)) {
            showMessage(error, ModalBox::Icon::Stop);
            terminate(1);
        }
    }
    return *g_settings;
}

void setInstallation(const InstallationSettings *settings)
{
    g_settings = settings;
}

} // namespace platform
