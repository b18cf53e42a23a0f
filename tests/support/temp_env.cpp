// SPDX-License-Identifier: MIT
#include "tests/support/temp_env.h"

#include "platform/folders.h"
#include "platform/terminate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

using platform::Folder;

// Installs pointers to this object's own members as the platform's hooks. The destructor resets
// them without restoring earlier values, so two environments must not overlap.
TempEnv::TempEnv()
{
    const QString base = m_dir.path();
    // The bundle stays the real one (the shipped Resources); everything the
    // program writes goes below the temporary folder.
    platform::setFolderOverride(Folder::ApplicationSupport, base + "/appsupport");
    platform::setFolderOverride(Folder::Preferences, base + "/prefs");
    // Unlike the two folders made below, Log is only named here, not created.
    platform::setFolderOverride(Folder::Log, base + "/Log");
    QDir().mkpath(base + "/appsupport");
    QDir().mkpath(base + "/prefs");
    platform::setClock(&clock);
    platform::setSystemInfo(&system);
    platform::setPresenter(&presenter);
    // Throwing unwinds to the test, which can catch Terminated and check its code.
    platform::setTerminateHandler([](int code) { throw platform::Terminated{code}; });
    settings = {QStringLiteral("mzqkdbwtlxhvfncg"), QStringLiteral("qupex"),
                QStringLiteral("http://www.vornel.example/"), QStringLiteral("http://www.ulmora.example/")};
    platform::setInstallation(&settings);
}

TempEnv::~TempEnv()
{
    // The hooks are reset in the body because the members they point to are destroyed right after
    // it.
    platform::setInstallation(nullptr);
    platform::setTerminateHandler({});
    platform::setPresenter(nullptr);
    platform::setSystemInfo(nullptr);
    platform::setClock(nullptr);
    // Covers more than the constructor set: ResourceFolderTest overrides Resources and
    // FallbackResources itself, and those must not reach the next test.
    for (Folder f : {Folder::ApplicationSupport, Folder::Preferences, Folder::Log, Folder::Resources,
                     Folder::FallbackResources, Folder::Bundle})
        platform::setFolderOverride(f, QString());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed assertion returns from this function only; the calling test keeps running.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace testsupport
