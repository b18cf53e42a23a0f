// SPDX-License-Identifier: MIT
#include "platform/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <map>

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
    // applicationDirPath needs an application object; before one exists the current folder stands
    // in.
    if (QCoreApplication::instance())
        return clean(QCoreApplication::applicationDirPath());
    return clean(QDir::currentPath());
}
} // namespace

QString folder(Folder which)
{
    auto it = overrides().find(which);
    if (it != overrides().end())
        return it->second;
    switch (which) {
    case Folder::ApplicationSupport:
        return clean(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    case Folder::Preferences:
        return clean(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    case Folder::Bundle:
        return bundleFolder();
    case Folder::Resources:
        return bundleFolder() + QStringLiteral("/Resources");
    case Folder::FallbackResources:
        // A bundle folder of /opt/app/Server gives /opt/app/Bundle/Resources once clean has
        // resolved the two dots.
        return clean(bundleFolder() + QStringLiteral("/../Bundle/Resources"));
    case Folder::Log:
        return bundleFolder() + QStringLiteral("/Log");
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
