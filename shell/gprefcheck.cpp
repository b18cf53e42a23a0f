// SPDX-License-Identifier: MIT
// The preferences-folder check and the permission test it uses.
#include "shell/gprefs.h"

#include "platform/folders.h"
#include "platform/presenter.h"
#include "platform/terminate.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace shell {

namespace {

const QString kProgramFolder = QStringLiteral("VornelSubServer");

// The file system's "locked" state: the immutable or append-only attribute.
// A file system without attributes has no lock.
bool isLocked(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

[[noreturn]] void noPermission(const QString &path)
{
    platform::showMessage(QStringLiteral("No permissions to create a preference file/folder in: ") + path);
    // Without a writable preferences folder the program cannot keep its
    // settings: a failed start, hence a non-zero exit code.
    platform::terminate(1);
}

} // namespace

bool gDiskCheckWritePermission(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (!QFileInfo::exists(path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    // access() answers for the effective user and also refuses writing on a
    // read-only mount or an immutable file.
    if (::access(native.constData(), R_OK) != 0)
        return false;
    if (::access(native.constData(), W_OK) != 0)
        return false;
    return !isLocked(path);
}

void gPrefCheck()
{
    const QFileInfo prefs(platform::folder(platform::Folder::Preferences));
    const QString parent = prefs.absolutePath();
    if (!gDiskCheckWritePermission(parent))
        noPermission(parent);
    const QString prefsPath = prefs.absoluteFilePath();
    QDir dir(prefsPath);
    if (prefs.exists()) {
        if (!gDiskCheckWritePermission(prefsPath))
            noPermission(prefsPath);
        if (!dir.exists(kProgramFolder))
            dir.mkdir(kProgramFolder);
    } else {
        // Creation is not verified here: a folder that could not be made
        // shows up as a failure of the file access that follows.
        QDir(parent).mkdir(prefs.fileName());
        dir.mkdir(kProgramFolder);
    }
}

QString gPrefFolder()
{
    return platform::folder(platform::Folder::Preferences) + QLatin1Char('/') + kProgramFolder;
}

QString gPrefFile(const QString &name)
{
    return gPrefFolder() + QLatin1Char('/') + name;
}

} // namespace shell
