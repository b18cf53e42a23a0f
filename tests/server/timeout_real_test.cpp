// SPDX-License-Identifier: MIT
// One connection with the real three-minute time-out.
#include "server/server.h"
#include "tests/server/server_fixture.h"

#include <QElapsedTimer>

using servertest::ServerFixture;

namespace {

TEST_F(ServerFixture, ConnectionEndsThreeMinutesAfterItWasMade)
{
    ASSERT_EQ(listener->ClientTimeoutMs, 180000);
    QElapsedTimer sinceConnect;
    sinceConnect.start();
    auto client = connectGreeted();
    // Still served well before the end...
    EXPECT_FALSE(client->waitForClose(170000));
    EXPECT_EQ(client->request("login:3.1="), QByteArray("error=1110"));
    // ...and closed by the server without any action of the client.
    EXPECT_TRUE(client->waitForClose(30000));
    // Never before the three minutes are up.
    EXPECT_GE(sinceConnect.elapsed(), 180000);
    ASSERT_TRUE(servertest::pumpUntil([&] { return console.subtracts == 1; }));
}

} // namespace
