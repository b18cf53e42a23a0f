// SPDX-License-Identifier: MIT
// Facts about the machine and the user, replaceable in tests.
#pragma once

#include <QString>
#include <optional>

namespace platform {

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    // Login name of the effective user; empty when the system has no entry.
    virtual QString userName() const = 0;
    // The machine's pretty host name, else its host name.
    virtual QString computerName() const = 0;
    // Hardware serial number as the firmware reports it; empty when unknown.
    virtual QString hardwareSerial() const = 0;
    // System version in the 0xMMmp form (0x1039 is 10.3.9); nullopt when the
    // system gives no answer. This platform answers 0x1060.
    virtual std::optional<int> systemVersion() const = 0;
};

const SystemInfo &systemInfo();
// Replaces the answers (tests); nullptr restores the real ones. Not owned.
void setSystemInfo(const SystemInfo *info);

// Answers that tests set field by field.
struct FakeSystemInfo : SystemInfo {
    QString user = QStringLiteral("tester");
    QString computer = QStringLiteral("testhost");
    QString serial = QStringLiteral("SERIAL123");
    std::optional<int> version = 0x1060;
    QString userName() const override { return user; }
    QString computerName() const override { return computer; }
    QString hardwareSerial() const override { return serial; }
    std::optional<int> systemVersion() const override { return version; }
};

} // namespace platform
