// SPDX-License-Identifier: MIT
// A private world for one test: every folder of the program in a fresh
// temporary directory, a fixed clock, fake system answers, a recording
// presenter, an intercepted terminate and the shipped installation settings.
#pragma once

#include "platform/clock.h"
#include "platform/installation.h"
#include "platform/sysinfo.h"
#include "tests/support/recording_presenter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace testsupport {

class TempEnv {
public:
    TempEnv();
    ~TempEnv();
    TempEnv(const TempEnv &) = delete;
    TempEnv &operator=(const TempEnv &) = delete;

    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    platform::FixedClock clock;
    platform::FakeSystemInfo system;
    RecordingPresenter presenter;
    platform::InstallationSettings settings;

private:
    QTemporaryDir m_dir;
};

// Whole-file helpers of tests: reading gives the empty array when the file
// cannot be read; writing makes the folder and fails the test when it cannot.
QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// A test fixture that owns a TempEnv.
class TempEnvTest : public ::testing::Test {
protected:
    TempEnv env;
};

} // namespace testsupport
