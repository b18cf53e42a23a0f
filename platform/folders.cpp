// SPDX-License-Identifier: MIT
#include "platform/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <map>

// Where an installation puts the shared files and the settings, seen from
// the folder of the binary. The build derives both from its install folders,
// so a tree installed or unpacked under any prefix finds its own files.
#ifndef VSS_DATA_FROM_BINARY
#define VSS_DATA_FROM_BINARY "../share/vornelsubserver"
#endif
#ifndef VSS_CONFIG_FROM_BINARY
#define VSS_CONFIG_FROM_BINARY "../etc/vornelsubserver"
#endif

namespace platform {

namespace {
// Maps a folder kind to an absolute path, looking in one shared table of overrides before working
// out the default. Resources, FallbackResources and Log are built from the bundle folder, so
// overriding Bundle moves them too, unless they have an override of their own. setFolderOverride
// stores paths already cleaned, so folder returns them as they are.
std::map<Folder, QString> &overrides()
{
    static std::map<Folder, QString> map;
    return map;
}

QString clean(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

QString bundleFolder()
{
    auto it = overrides().find(Folder::Bundle);
    if (it != overrides().end())
        return it->second;
    if (QCoreApplication::instance())
        return clean(QCoreApplication::applicationDirPath());
    return clean(QDir::currentPath());
}

QString fromBundle(const char *relative)
{
    return clean(bundleFolder() + QLatin1Char('/') + QLatin1String(relative));
}

QString dataHome()
{
    return clean(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}
} // namespace

bool installedLayout()
{
    // The bundle's own Resources folder wins: a build tree never reads an
    // installed copy's files.
    if (QFileInfo(bundleFolder() + QStringLiteral("/Resources")).isDir())
        return false;
    return QFileInfo(fromBundle(VSS_DATA_FROM_BINARY)).isDir();
}

QString folder(Folder which)
{
    auto it = overrides().find(which);
    if (it != overrides().end())
        return it->second;
    switch (which) {
    case Folder::ApplicationSupport:
        return dataHome();
    case Folder::Preferences:
        return clean(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    case Folder::Bundle:
        return bundleFolder();
    case Folder::Resources:
        return installedLayout() ? fromBundle(VSS_DATA_FROM_BINARY) : bundleFolder() + QStringLiteral("/Resources");
    case Folder::FallbackResources:
        return clean(bundleFolder() + QStringLiteral("/../Bundle/Resources"));
    case Folder::Log:
        // Nobody may write beside an installed binary (and a service may
        // write only its own folders): the logs go with the data there.
        if (installedLayout())
            return folder(Folder::ApplicationSupport) + QStringLiteral("/VornelSubServer/Log");
        return bundleFolder() + QStringLiteral("/Log");
    case Folder::Configuration:
        return installedLayout() ? fromBundle(VSS_CONFIG_FROM_BINARY) : folder(Folder::Resources);
    }
    return QString();
}

void setFolderOverride(Folder which, const QString &path)
{
    if (path.isEmpty())
        overrides().erase(which);
    else
        overrides()[which] = clean(path);
}

} // namespace platform
