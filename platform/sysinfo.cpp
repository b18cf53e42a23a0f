// SPDX-License-Identifier: MIT
#include "platform/sysinfo.h"

#include <QFile>
#include <QProcess>
#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {
// Gives the trimmed text before the first NUL or line break; a file that cannot be opened gives an
// empty string, the same as a blank one.
QString readFirstLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Device-tree strings end with a NUL byte.
    QByteArray data = f.readAll();
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    return QString::fromUtf8(data).section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString prettyHostName()
{
    // /etc/machine-info holds PRETTY_HOSTNAME="..." where systemd-hostnamed set one.
    QFile f(QStringLiteral("/etc/machine-info"));
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) {
                // 16 is the length of "PRETTY_HOSTNAME=", so the rest of the line is the value.
                QString v = line.mid(16);
                // A value of "Lab" in its quotes has five characters, and mid(1, 3) leaves Lab.
                // The size test keeps a lone quote from giving a negative length.
                if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')))
                    v = v.mid(1, v.size() - 2);
                // An empty value does not end the search; a later line may still name the machine.
                if (!v.isEmpty())
                    return v;
            }
        }
    }
    return QString();
}

class RealSystemInfo : public SystemInfo {
public:
    QString userName() const override
    {
        // sysconf gives -1 when the system states no limit, hence the fallback size.
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        if (size <= 0)
            size = 16384;
        QByteArray buffer(static_cast<int>(size), '\0');
        passwd pw{};
        passwd *result = nullptr;
        // A user without an entry is no error: the call returns 0 and leaves result null, so both
        // are tested.
        if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &result) != 0 || !result || !result->pw_name)
            return QString();
        // pw_name points into buffer, so the name is copied out before the buffer goes.
        return QString::fromLocal8Bit(result->pw_name);
    }
    QString computerName() const override
    {
        const QString pretty = prettyHostName();
        if (!pretty.isEmpty())
            return pretty;
        // Zero-filled and offered one byte short, so the name ends in a NUL even if gethostname
        // cuts it.
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) != 0)
            return QString();
        return QString::fromLocal8Bit(name);
    }
    QString hardwareSerial() const override
    {
        // The order is the preference: the first path with a non-empty line wins, and an absent or
        // unreadable one is passed over.
        for (const char *path : {"/sys/class/dmi/id/product_serial", "/sys/class/dmi/id/board_serial",
                                 "/proc/device-tree/serial-number", "/sys/firmware/devicetree/base/serial-number"}) {
            const QString s = readFirstLine(QString::fromLatin1(path));
            if (!s.isEmpty())
                return s;
        }
        return QString();
    }
    std::optional<int> systemVersion() const override { return 0x1060; }
};

const SystemInfo *g_info = nullptr;
} // namespace

const SystemInfo &systemInfo()
{
    static RealSystemInfo real;
    return g_info ? *g_info : real;
}

void setSystemInfo(const SystemInfo *info)
{
    g_info = info;
}

} // namespace platform
