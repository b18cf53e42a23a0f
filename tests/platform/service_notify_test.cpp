// SPDX-License-Identifier: MIT
// What systemd receives: the notifications arrive on a datagram socket named
// by NOTIFY_SOCKET, as a notify unit's manager listens for them.
#include "platform/service_notify.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;

namespace {

class ServiceNotify : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = dir.filePath("notify").toLocal8Bit();
        ASSERT_LT(size_t(path.size()), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ::setenv("NOTIFY_SOCKET", path.constData(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("NOTIFY_SOCKET");
        if (fd >= 0)
            ::close(fd);
    }
    // The next datagram; empty when none comes within a second.
    std::string next()
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) != 1)
            return {};
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }

    QTemporaryDir dir;
    int fd = -1;
};

TEST_F(ServiceNotify, ReadyStatusAndStoppingReachTheManager)
{
    serviceReady(QStringLiteral("Listening on ports 12330 and 12331"));
    EXPECT_EQ(next(), "READY=1\nSTATUS=Listening on ports 12330 and 12331");
    // A status is one line: a newline in it would start another assignment.
    serviceStatus(QStringLiteral("Port 12330 is taken\nREADY=1"));
    EXPECT_EQ(next(), "STATUS=Port 12330 is taken READY=1");
    serviceStopping();
    EXPECT_EQ(next(), "STOPPING=1");
}

} // namespace
