// SPDX-License-Identifier: MIT
// The peer table: browse, resolve, removal and the pass that prunes it.
#include "tests/discovery/bonjour_fixture.h"

using namespace discovery;
using testsupport::BonjourTest;

namespace {

const QString kOwn = QStringLiteral("Office;testhost;Y");
// The fields are server name, type, domain, address, port, label, serial, computer name and flag.
// The doubled bar is the empty label, since the text "|SER123" has nothing before its bar.
const QString kOwnEntry = QStringLiteral("Office|_VornelSubServer._tcp|local|192.0.2.1|12330||SER123|testhost|Y");

} // namespace

TEST_F(BonjourTest, OwnServiceAndOnePeerMakeTwoEntriesThatFurtherPassesKeep)
{
    registerOffice();
    addPeer(kOwn, QStringLiteral("192.0.2.1"), 12330, {QStringLiteral("|SER123")});
    addPeer(QStringLiteral("Lab;labhost;Y"), QStringLiteral("192.0.2.7"), 12500, {QStringLiteral("|LABSN")});

    const QStringList expected{kOwnEntry,
                               QStringLiteral("Lab|_VornelSubServer._tcp|local|192.0.2.7|12500||LABSN|labhost|Y")};
    EXPECT_EQ(gBonjourUsersText(), expected);

    for (int pass = 0; pass < 2; ++pass) {
        gBonjourBrowse();
        // The restarted browser reports both anew; each report resolves
        // again and each answer finds its address known.
        addPeer(kOwn, QStringLiteral("192.0.2.1"), 12330, {QStringLiteral("|SER123")});
        addPeer(QStringLiteral("Lab;labhost;Y"), QStringLiteral("192.0.2.7"), 12500, {QStringLiteral("|LABSN")});
        EXPECT_EQ(gBonjourUsersText(), expected);
    }
    // One resolve from the first announcement and one after each of the two passes: 1 + 2 = 3. An
    // entry already in the table does not spare the new resolve.
    EXPECT_EQ(resolversFor(kOwn), 3);
}

TEST_F(BonjourTest, PeersWithoutTheActiveFlagAreResolvedButNeverAdded)
{
    registerOffice();
    // Only a third field of exactly Y admits a peer; here it is N, absent, a small y or empty.
    const QString names[] = {
        QStringLiteral("Old;oldhost;N"), QStringLiteral("Bare"),        QStringLiteral("Half;halfhost"),
        QStringLiteral("Lower;host;y"),  QStringLiteral("Empty;host;"),
    };
    int address = 10;
    for (const QString &name : names) {
        fake.announce(name);
        EXPECT_EQ(resolversFor(name), 1) << name.toStdString();
        fake.answer(name, QStringLiteral("192.0.2.%1").arg(address++), 12330, {QStringLiteral("|S")});
    }
    EXPECT_TRUE(gBonjourUsers().isEmpty());
    // Each answered look-up is Ready and goes at the next look-up.
    for (const auto &l : gBonjourLookupTable())
        EXPECT_TRUE(l->Ready);
}

TEST_F(BonjourTest, AKnownAddressKeepsItsEntryWhateverTheNewAnswerSays)
{
    registerOffice();
    addPeer(QStringLiteral("First;h1;Y"), QStringLiteral("192.0.2.9"), 12330);
    // Same address with another name, port, label and serial: the address alone is the key, and
    // the first entry stays untouched.
    addPeer(QStringLiteral("Second;h2;Y"), QStringLiteral("192.0.2.9"), 14000, {QStringLiteral("lbl|OTHER")});
    EXPECT_EQ(gBonjourUsersText(),
              QStringList{QStringLiteral("First|_VornelSubServer._tcp|local|192.0.2.9|12330||SN|h1|Y")});
}

TEST_F(BonjourTest, RemovalTakesEveryEntryOfThatServerName)
{
    registerOffice();
    addPeer(QStringLiteral("Shared;hostA;Y"), QStringLiteral("192.0.2.5"));
    addPeer(QStringLiteral("Shared;hostB;Y"), QStringLiteral("192.0.2.6"));
    addPeer(QStringLiteral("Other;hostC;Y"), QStringLiteral("192.0.2.7"));
    fake.announce(QStringLiteral("Shared;hostD;Y")); // in flight: left alone

    // DNS-SD names compare without regard to ASCII case.
    fake.withdraw(QStringLiteral("SHARED;hostA;Y"));

    // Withdrawing hostA's service takes out hostB's entry too, because only the first field of the
    // name is compared.
    ASSERT_EQ(gBonjourUsers().size(), 1);
    EXPECT_EQ(gBonjourUsers().front().serverName, "Other");
    // The answered look-ups went when hostD was announced, so the one left is hostD's, which
    // removal does not cancel.
    ASSERT_EQ(gBonjourLookupTable().size(), 1);
    EXPECT_EQ(gBonjourLookupTable().front()->name, "Shared;hostD;Y");
    EXPECT_FALSE(gBonjourLookupTable().front()->Ready);
}

TEST_F(BonjourTest, APassDropsPeersWhoseAddressNoLongerChecks)
{
    registerOffice();
    addPeer(QStringLiteral("A;ha;Y"), QStringLiteral("192.0.2.11"));
    addPeer(QStringLiteral("B;hb;Y"), QStringLiteral("192.0.2.12"));
    addPeer(QStringLiteral("C;hc;Y"), QStringLiteral("192.0.2.13"));
    // The fixture's resolver reads this set at each check, so peers that passed when added now
    // fail. They lie on both sides of B, so the pass must keep its place while it removes entries.
    unresolvable = {QStringLiteral("192.0.2.11"), QStringLiteral("192.0.2.13")};

    gBonjourBrowse();

    ASSERT_EQ(gBonjourUsers().size(), 1);
    EXPECT_EQ(gBonjourUsers().front().address, "192.0.2.12");
    EXPECT_EQ(fake.liveBrowsers().size(), 1);
}

TEST_F(BonjourTest, AnAddressThatDoesNotCheckIsNotAdded)
{
    registerOffice();
    unresolvable = {QStringLiteral("192.0.2.40")};
    addPeer(QStringLiteral("Gone;hg;Y"), QStringLiteral("192.0.2.40"));
    EXPECT_TRUE(gBonjourUsers().isEmpty());
}

TEST_F(BonjourTest, APassWithoutAnAvailableRegistrationPrunesButDoesNotBrowse)
{
    registerOffice();
    addPeer(QStringLiteral("A;ha;Y"), QStringLiteral("192.0.2.11"));
    addPeer(QStringLiteral("B;hb;Y"), QStringLiteral("192.0.2.12"));
    fake.up = false;
    registerOffice(); // fails: the old browser and timer stay
    unresolvable = {QStringLiteral("192.0.2.11")};
    const auto browsersBefore = fake.browsers.size();

    gBonjourBrowse();

    EXPECT_EQ(gBonjourUsersText().size(), 1);
    // The old browse is cancelled although no new one starts, while the browser object itself
    // lives on.
    EXPECT_TRUE(fake.liveBrowsers().isEmpty());
    EXPECT_EQ(fake.browsers.size(), browsersBefore);
    EXPECT_NE(gBonjourBrowserObject(), nullptr);
}

TEST_F(BonjourTest, TwoAnnouncementsBeforeTheAnswerStartOneResolve)
{
    registerOffice();
    fake.announce(QStringLiteral("Lab;labhost;Y"));
    fake.announce(QStringLiteral("Lab;labhost;Y"));
    fake.announce(QStringLiteral("LAB;LABHOST;Y"));
    EXPECT_EQ(fake.resolvers.size(), 1);
    ASSERT_EQ(gBonjourLookupTable().size(), 1);
    // Bound to the object in the table, so it is read only before the later announcement, which
    // clears answered look-ups.
    const cBonjourLookup &l = *gBonjourLookupTable().front();
    EXPECT_FALSE(l.Ready);
    EXPECT_EQ(l.name, "Lab;labhost;Y");
    EXPECT_EQ(l.type, "_VornelSubServer._tcp");
    EXPECT_EQ(l.domain, "local");

    // Once answered, the next announcement resolves anew and clears it.
    fake.answer(QStringLiteral("Lab;labhost;Y"), QStringLiteral("192.0.2.7"), 12330, {QStringLiteral("|S")});
    fake.announce(QStringLiteral("Lab;labhost;Y"));
    EXPECT_EQ(fake.resolvers.size(), 2);
    EXPECT_EQ(gBonjourLookupTable().size(), 1);
    EXPECT_FALSE(fake.resolvers.front()->alive);
}

TEST_F(BonjourTest, AFailedOrRefusedResolveDoesNotHoldTheName)
{
    registerOffice();
    const QString name = QStringLiteral("Lab;labhost;Y");
    fake.announce(name);
    fake.fail(name);
    EXPECT_TRUE(gBonjourUsers().isEmpty());
    ASSERT_EQ(gBonjourLookupTable().size(), 1);
    EXPECT_TRUE(gBonjourLookupTable().front()->Ready);

    fake.refuseResolve = true;
    fake.announce(name);
    // The fake records no refused request, so the count stays at 1. The look-up left in the table
    // must be Ready, since an unfinished one would block the name until it timed out.
    EXPECT_EQ(resolversFor(name), 1);
    ASSERT_EQ(gBonjourLookupTable().size(), 1);
    EXPECT_TRUE(gBonjourLookupTable().front()->Ready);

    fake.refuseResolve = false;
    fake.announce(name);
    EXPECT_EQ(resolversFor(name), 2);
    fake.answer(name, QStringLiteral("192.0.2.7"), 12330, {QStringLiteral("|S")});
    EXPECT_EQ(gBonjourUsers().size(), 1);
}

TEST_F(BonjourTest, ALookupThatNeverAnswersIsDroppedAfterThirtySeconds)
{
    registerOffice();
    const QString name = QStringLiteral("Mute;mutehost;Y");
    env.clock.setTicks(1000);
    fake.announce(name);

    // Ticks run at 60 a second, so the limit is 30 * 60 = 1800. With 1799 elapsed the look-up
    // still holds the name and the announcement starts nothing.
    env.clock.setTicks(1000 + 30 * 60 - 1);
    fake.announce(name);
    EXPECT_EQ(resolversFor(name), 1);

    // At exactly 1800 elapsed the look-up has expired: its resolver handle is released and a
    // second resolve starts.
    env.clock.setTicks(1000 + 30 * 60);
    fake.announce(name);
    EXPECT_EQ(resolversFor(name), 2);
    EXPECT_EQ(gBonjourLookupTable().size(), 1);
    EXPECT_FALSE(fake.resolvers.front()->alive);
}

TEST_F(BonjourTest, TheTickCountWrappingDoesNotDropAFreshLookup)
{
    registerOffice();
    const QString name = QStringLiteral("Wrap;wraphost;Y");
    env.clock.setTicks(0xFFFFFF00u);
    fake.announce(name);
    // In 32-bit unsigned arithmetic 0x10 - 0xFFFFFF00 is 0x110, or 272 ticks, well below 1800.
    // Comparing the raw counts, or widening them before subtracting, would misjudge the age.
    env.clock.setTicks(0x00000010u); // 0x110 ticks later
    fake.announce(name);
    EXPECT_EQ(resolversFor(name), 1);
}

TEST_F(BonjourTest, LookupsInFlightAreCapped)
{
    registerOffice();
    // The last ten announcements find the table full and are ignored, leaving neither a resolver
    // nor a look-up behind.
    for (int i = 0; i < kBonjourMaxLookups + 10; ++i)
        fake.announce(QStringLiteral("Peer%1;h;Y").arg(i));
    EXPECT_EQ(fake.resolvers.size(), kBonjourMaxLookups);
    EXPECT_EQ(gBonjourLookupTable().size(), kBonjourMaxLookups);

    // One answer makes room for the next announcement.
    fake.answer(QStringLiteral("Peer0;h;Y"), QStringLiteral("192.0.2.50"), 12330, {QStringLiteral("|S")});
    fake.announce(QStringLiteral("Late;h;Y"));
    EXPECT_EQ(resolversFor(QStringLiteral("Late;h;Y")), 1);
}

TEST_F(BonjourTest, SeparatorsInsideNamesAndTextsCannotShiftTheFields)
{
    registerOffice();
    const QString name = QStringLiteral("A|B;host|x;Y");
    // The name is split at semicolons only, so its bars stay inside the fields. The text is split
    // at bars, giving label lab and serial SER, with extra dropped.
    addPeer(name, QStringLiteral("192.0.2.30"), 12330, {QStringLiteral("lab|SER|extra")});

    ASSERT_EQ(gBonjourUsers().size(), 1);
    const BonjourPeer &p = gBonjourUsers().front();
    EXPECT_EQ(p.serverName, "A|B");
    EXPECT_EQ(p.type, "_VornelSubServer._tcp");
    EXPECT_EQ(p.domain, "local");
    EXPECT_EQ(p.address, "192.0.2.30");
    EXPECT_EQ(p.port, "12330");
    EXPECT_EQ(p.label, "lab");
    EXPECT_EQ(p.serial, "SER");
    EXPECT_EQ(p.computerName, "host|x");
    EXPECT_EQ(p.activeFlag, "Y");

    // The address key still holds, and removal still finds the server name.
    addPeer(QStringLiteral("Z;z;Y"), QStringLiteral("192.0.2.30"));
    EXPECT_EQ(gBonjourUsers().size(), 1);
    fake.withdraw(name);
    EXPECT_TRUE(gBonjourUsers().isEmpty());
}

TEST_F(BonjourTest, TheFirstTextStringIsTheTextRecord)
{
    registerOffice();
    addPeer(QStringLiteral("T1;h;Y"), QStringLiteral("192.0.2.31"), 1,
            {QStringLiteral("|ONE"), QStringLiteral("|TWO")});
    // A peer without any text is still added, with label and serial empty.
    addPeer(QStringLiteral("T2;h;Y"), QStringLiteral("192.0.2.32"), 1, {});
    ASSERT_EQ(gBonjourUsers().size(), 2);
    EXPECT_EQ(gBonjourUsers().at(0).serial, "ONE");
    EXPECT_EQ(gBonjourUsers().at(1).label, "");
    EXPECT_EQ(gBonjourUsers().at(1).serial, "");
}

TEST_F(BonjourTest, BrowseEventsWithoutARegistrationAreIgnored)
{
    // The fake daemon is up here, so the missing registration is what stops the resolve.
    cBonjourBrowser browser; // no registration object exists
    browser.ServiceBrowse(0, QStringLiteral("Lab;labhost;Y"), QStringLiteral("_VornelSubServer._tcp"),
                          QStringLiteral("local"), 0);
    EXPECT_TRUE(fake.resolvers.isEmpty());
    EXPECT_TRUE(gBonjourLookupTable().isEmpty());

    // gBonjourLookup itself starts nothing without an available registration.
    gBonjourLookup(QStringLiteral("Lab;labhost;Y"), QStringLiteral("_VornelSubServer._tcp"), QStringLiteral("local"));
    EXPECT_TRUE(fake.resolvers.isEmpty());
}

TEST_F(BonjourTest, OtherBrowseMessagesDoNothing)
{
    registerOffice();
    addPeer(QStringLiteral("A;ha;Y"), QStringLiteral("192.0.2.11"));
    // The message carries the listed peer's own name, so a mistaken removal or resolve would show
    // in the two counts.
    gBonjourBrowserObject()->ServiceBrowse(2, QStringLiteral("A;ha;Y"), QStringLiteral("_VornelSubServer._tcp"),
                                           QStringLiteral("local"), 0);
    EXPECT_EQ(gBonjourUsers().size(), 1);
    EXPECT_EQ(fake.resolvers.size(), 1);
}

TEST(BonjourPeerText, FieldsPastTheEndAreEmpty)
{
    // Fields count from 1. A place past the last, an empty source and two adjoining separators all
    // give an empty string.
    EXPECT_EQ(nthField(QStringLiteral("a;b"), QStringLiteral(";"), 1), "a");
    EXPECT_EQ(nthField(QStringLiteral("a;b"), QStringLiteral(";"), 2), "b");
    EXPECT_EQ(nthField(QStringLiteral("a;b"), QStringLiteral(";"), 3), "");
    EXPECT_EQ(nthField(QString(), QStringLiteral(";"), 1), "");
    EXPECT_EQ(nthField(QStringLiteral(";;"), QStringLiteral(";"), 2), "");
}

TEST(NetworkCheck, NumericAddressesCheckWithoutALookup)
{
    // Without the fixture the fake host resolver is not installed; text of spaces alone fails the
    // check just as an empty string does.
    EXPECT_TRUE(gNetworkCheckDNS(QStringLiteral("192.0.2.1")));
    EXPECT_TRUE(gNetworkCheckDNS(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(gNetworkCheckDNS(QString()));
    EXPECT_FALSE(gNetworkCheckDNS(QStringLiteral("   ")));
    EXPECT_EQ(gNetworkNameToAddress(QStringLiteral("192.0.2.1")), "192.0.2.1");
}
