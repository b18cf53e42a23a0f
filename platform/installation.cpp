// SPDX-License-Identifier: MIT
#include "platform/installation.h"

#include "platform/folders.h"
#include "platform/presenter.h"
#include "platform/terminate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
// Null until settings are put in use. After that it points at the static of
// useInstallationSettings, the static of useInstallationSecrets, or an object a caller handed to
// setInstallation. Nothing here ever frees it.
const InstallationSettings *g_settings = nullptr;

// These names serve both installation.conf and the secrets file, for reading and for writing. With
// another spelling, a key already kept in a secrets file would no longer be found.
const QString kCipherKey = QStringLiteral("cipherKey");
const QString kPassword = QStringLiteral("defaultAccountPassword");

// A relative text such as "/about" has no scheme and fails, and so does an empty text. QUrl lowers
// the scheme, so capitals in it do no harm.
bool isAbsoluteWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// Only ASCII letters pass, so the key is 16 bytes in UTF-8 too. An empty key fails on its length.
bool isCipherKey(const QString &key)
{
    bool ok = key.size() == 16;
    for (QChar c : key)
        ok = ok && c >= QLatin1Char('a') && c <= QLatin1Char('z');
    return ok;
}

// "key = value" lines; blank lines and lines starting with # are comments.
// False with the number of the first bad line.
bool readSettingsFile(QFile &file, QMap<QString, QString> &values, int *badLine)
{
    int lineNo = 0;
    while (!file.atEnd()) {
        // Blank lines and comments count too, so the number reported matches what an editor shows.
        ++lineNo;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = int(line.indexOf(QLatin1Char('=')));
        // Refuses a line without "=" (-1) and one without a name (0, as in "= x"). "name =" passes
        // with an empty value, which callers tell from an absent name by contains().
        if (eq <= 0) {
            *badLine = lineNo;
            return false;
        }
        // Only the first "=" splits: "a = b=c" gives "b=c". A name given twice keeps its last
        // value.
        values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return true;
}

// count characters drawn evenly from the alphabet with the system's random
// source. Bytes past the last whole multiple of the alphabet's size are
// drawn again, so no character is likelier than another.
std::optional<QString> randomText(const char *alphabet, int count)
{
    const int size = int(std::strlen(alphabet));
    // For 26 letters, 256 % 26 is 22 and the limit 234: bytes 234 to 255 are dropped, and each
    // letter is left with 9 byte values. Byte 27 gives 27 % 26 = 1, the letter b.
    const int limit = 256 - 256 % size;
    QString text;
    while (text.size() < count) {
        unsigned char bytes[64];
        if (RAND_bytes(bytes, int(sizeof bytes)) != 1)
            return std::nullopt;
        for (unsigned char b : bytes)
            if (int(b) < limit && text.size() < count)
                text += QLatin1Char(alphabet[b % size]);
    }
    return text;
}

// write() may accept only part of the bytes, so the loop goes on from `done`. A signal before any
// byte was written just repeats the call; a result of 0 counts as failure, or the loop might never
// end.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Writes the file whole or not at all: a new file of mode 0600 beside it,
// synced, renamed over it, and the folder synced, so a crash leaves either
// the old file or the new one, never a part. False with errno's text.
bool writePrivateFile(const QString &path, const QByteArray &bytes, QString *why)
{
    const QString folderPath = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folderPath)) {
        *why = QStringLiteral("its folder cannot be made");
        return false;
    }
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    // O_EXCL fails on an existing name, hence the unlink before it: a leftover of an interrupted
    // run would otherwise block every later write.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The umask can take bits from the mode given to open; fchmod sets exactly 0600. The fsync
    // must come before the rename, or a crash could leave the final name on incomplete contents.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    // close stands first in the expression so that the descriptor is closed even when an earlier
    // step failed.
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok) {
        *why = QString::fromLocal8Bit(std::strerror(savedErrno ? savedErrno : errno));
        ::unlink(temporary.constData());
        return false;
    }
    // By now the new file is in place under its name, so a folder that cannot be opened or synced
    // does not turn the result into a failure.
    const int dir = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool storeExists(const QString &storePath)
{
    // An empty file is what an interrupted creation leaves: the store is
    // made anew in it, as the note server does.
    if (storePath.isEmpty())
        return true;
    const QFileInfo info(storePath);
    // A missing path and an empty regular file give false; a folder or any other kind of entry at
    // the path counts as a store.
    return info.exists() && !(info.isFile() && info.size() == 0);
}
} // namespace

QString installationSettingsPath()
{
    return folder(Folder::Configuration) + QStringLiteral("/installation.conf");
}

// Preferences is a folder of the user, while installation.conf lies in the Configuration folder:
// two users of one installed tree each have their own secrets file.
QString installationSecretsPath()
{
    return folder(Folder::Preferences) + QStringLiteral("/VornelSubServer/installation-secrets.conf");
}

// Stops at the first fault and leaves the settings in use alone. Names it does not know are
// ignored, and `error` may be null.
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

    QMap<QString, QString> values;
    int badLine = 0;
    if (!readSettingsFile(file, values, &badLine))
        return fail(QStringLiteral("has a line without \"key = value\" (line %1)").arg(badLine));

    InstallationSettings s;
    s.cipherKey = values.value(kCipherKey);
    s.defaultAccountPassword = values.value(kPassword);
    s.productSiteAddress = values.value(QStringLiteral("productSiteAddress"));
    s.makerWebAddress = values.value(QStringLiteral("makerWebAddress"));

    // Not named at all: made for this installation at its first start.
    if (values.contains(kCipherKey) && !isCipherKey(s.cipherKey))
        return fail(QStringLiteral("needs cipherKey: exactly 16 lower-case letters"));
    if (values.contains(kPassword) && s.defaultAccountPassword.isEmpty())
        return fail(QStringLiteral("needs defaultAccountPassword: a non-empty password"));
    // Unlike the key and the password, an address has no contains() test: left out, it is empty
    // and fails here.
    if (!isAbsoluteWebAddress(s.productSiteAddress))
        return fail(QStringLiteral("needs productSiteAddress: an absolute http or https address"));
    if (!isAbsoluteWebAddress(s.makerWebAddress))
        return fail(QStringLiteral("needs makerWebAddress: an absolute http or https address"));
    return s;
}

// Works in three steps: take what the secrets file holds, refuse if a store exists without its
// key, then make and save what is still lacking. `settings` may be partly filled when it returns
// false, so callers pass a copy.
bool completeInstallationSecrets(InstallationSettings &settings, const QString &storePath, const QString &secretsPath,
                                 QString *error)
{
    // Noted before anything is filled in, because the writing step below must still know which
    // values belong to the secrets file.
    const bool needKey = settings.cipherKey.isEmpty();
    const bool needPassword = settings.defaultAccountPassword.isEmpty();
    if (!needKey && !needPassword)
        return true;
    auto fail = [&](const QString &sentence) {
        if (error)
            *error = sentence;
        return false;
    };
    const QString shown = QDir::toNativeSeparators(secretsPath);

    QMap<QString, QString> kept;
    QFile file(secretsPath);
    // A missing file is no error yet: `kept` stays empty, and whether a store exists decides
    // further down.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return fail(QStringLiteral("The file %1, which holds this installation's cipher key, cannot be read (%2). "
                                       "The note store is not opened with another key.")
                            .arg(shown, file.errorString()));
        int badLine = 0;
        // A malformed key counts as damage, not as absence; otherwise a new key could be made and
        // written over it.
        if (!readSettingsFile(file, kept, &badLine) ||
            (kept.contains(kCipherKey) && !isCipherKey(kept.value(kCipherKey))))
            return fail(QStringLiteral("The file %1, which holds this installation's cipher key, is damaged. "
                                       "The note store is not opened with another key: put back a copy of the file.")
                            .arg(shown));
        file.close();
    }
    if (needKey)
        settings.cipherKey = kept.value(kCipherKey);
    if (needPassword)
        settings.defaultAccountPassword = kept.value(kPassword);

    const bool haveStore = storeExists(storePath);
    if (settings.cipherKey.isEmpty() && haveStore) {
        if (storePath.isEmpty())
            return fail(QStringLiteral("This installation's cipher key is not in %1: the file is missing or holds "
                                       "no key.")
                            .arg(shown));
        return fail(QStringLiteral("The note store %1 was made with the cipher key kept in %2, and that file is "
                                   "missing or holds no key. The store is not opened with another key: put back a "
                                   "copy of the file, or move the store away to start with a new one.")
                        .arg(QDir::toNativeSeparators(storePath), shown));
    }

    // True only without a store, since the check above has returned otherwise. If the file kept
    // its key but has no password and the store is gone, only a password is made.
    const bool makeKey = settings.cipherKey.isEmpty();
    // The password serves only the creation of a store.
    const bool makePassword = settings.defaultAccountPassword.isEmpty() && !haveStore;
    if (!makeKey && !makePassword)
        return true;
    if (makeKey) {
        const auto key = randomText("abcdefghijklmnopqrstuvwxyz", 16);
        if (!key)
            return fail(QStringLiteral("No random cipher key could be made for this installation."));
        settings.cipherKey = *key;
    }
    if (makePassword) {
        const auto password = randomText("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789", 20);
        if (!password)
            return fail(QStringLiteral("No random password could be made for this installation."));
        settings.defaultAccountPassword = *password;
    }

    QByteArray text = "# Made at the first start of this installation. Keep this file with the note\n"
                      "# store and its copies: the store's passwords cannot be read without the key.\n";
    // Tests needKey, not makeKey: the file is replaced whole, so a key read from it must be
    // written back when only the password is new.
    if (needKey)
        text += kCipherKey.toUtf8() + " = " + settings.cipherKey.toUtf8() + '\n';
    if (needPassword && !settings.defaultAccountPassword.isEmpty())
        text += "# The first password of the account \"admin\"; change it in the window.\n" + kPassword.toUtf8() +
                " = " + settings.defaultAccountPassword.toUtf8() + '\n';
    QString why;
    // Success is reported only once the secrets are on disk, so no store gets made with a key that
    // a crash could lose.
    if (!writePrivateFile(secretsPath, text, &why))
        return fail(QStringLiteral("The file %1, which is to hold this installation's cipher key, cannot be written "
                                   "(%2).")
                        .arg(shown, why));
    if (makePassword) {
        const QByteArray line = "The first password of the account \"admin\" is in " + QFile::encodeName(shown) +
                                " (readable by this user only).\n";
        std::fputs(line.constData(), stderr);
        std::fflush(stderr);
    }
    return true;
}

// The settings in use change only on success; after a bad file the earlier ones stay.
bool useInstallationSettings(QString *error)
{
    static InstallationSettings loaded;
    auto s = loadInstallationSettings(installationSettingsPath(), error);
    if (!s)
        return false;
    loaded = *s;
    g_settings = &loaded;
    return true;
}

bool useInstallationSecrets(const QString &storePath, QString *error)
{
    if (!g_settings && !useInstallationSettings(error))
        return false;
    // Completed in a copy, so a failure leaves the settings in use untouched. The copy also
    // matters on a second call, when g_settings already points at `kept`.
    InstallationSettings completed = *g_settings;
    if (!completeInstallationSecrets(completed, storePath, installationSecretsPath(), error))
        return false;
    static InstallationSettings kept;
    kept = completed;
    g_settings = &kept;
    return true;
}

// With the empty store path a missing key ends the program, but a missing password does not:
// defaultAccountPassword may then be empty.
const InstallationSettings &installation()
{
    if (!g_settings) {
        QString error;
        // A tool that skipped the start-up knows no store: it reads the
        // secrets that were made but never makes any.
        if (!useInstallationSettings(&error) || !useInstallationSecrets(QString(), &error)) {
            showMessage(error, ModalBox::Icon::Stop);
            terminate(1);
        }
    }
    return *g_settings;
}

// The object must outlive its use here, as only the pointer is kept. References that
// installation() gave out earlier still refer to the former object.
void setInstallation(const InstallationSettings *settings)
{
    g_settings = settings;
}

} // namespace platform
