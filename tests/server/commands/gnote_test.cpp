// SPDX-License-Identifier: MIT
// The delivery report's text forms: Base64 lines and the check value.
#include "server/commands/gnote.h"

#include <QByteArray>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

using namespace server::gNote;

TEST(GNoteTest, ReportText)
{
    EXPECT_EQ(DeliveryReportText("L1"), "@DELIVERYREPORTOFLOCALNOTEID@L1@");
    EXPECT_EQ(DeliveryReportText(""), "@DELIVERYREPORTOFLOCALNOTEID@@");
    // A local id is the sender's bytes, whatever their encoding.
    EXPECT_EQ(DeliveryReportText("L\xE9\xFF"), "@DELIVERYREPORTOFLOCALNOTEID@L\xE9\xFF@");
    // The stored report carries those bytes unchanged, not re-encoded.
    const QByteArray report = Note2Base64(Note2UTF8(DeliveryReportText("caf\xE9\xFF")));
    EXPECT_EQ(QByteArray::fromBase64(report), "@DELIVERYREPORTOFLOCALNOTEID@caf\xE9\xFF@");
}

TEST(GNoteTest, Base64LinesOf76Characters)
{
    EXPECT_EQ(Note2Base64(""), "");
    EXPECT_EQ(Note2Base64(QByteArray(57, 'a')).size(), 76); // exactly one full line: no break
    EXPECT_FALSE(Note2Base64(QByteArray(57, 'a')).contains('\n'));
    const QByteArray two = Note2Base64(QByteArray(58, 'a'));
    EXPECT_EQ(two.indexOf("\r\n"), 76);
    EXPECT_EQ(two.size(), 80 + 2);
    const QByteArray three = Note2Base64(QByteArray(120, 'b'));
    EXPECT_EQ(three.split('\n').size(), 3);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray(three).replace("\r\n", "")), QByteArray(120, 'b'));
    EXPECT_EQ(Note2Base64("\u00e9"), "w6k="); // the UTF-8 bytes
    EXPECT_EQ(Note2Base64("\xE9"), "6Q==");   // a byte that is no UTF-8, as it is
}

TEST(GNoteTest, CheckValueIsTheSignedCrc32With15Digits)
{
    // Published CRC-32 check values, read as signed 32-bit numbers.
    const struct {
        QByteArray text;
        const char *value;
    } cases[] = {
        {"", "000000000000000"},
        {"123456789", "-000000873187034"},                                  // 0xCBF43926
        {"a", "-000000390611389"},                                          // 0xE8B7BE43
        {"abc", "000000891568578"},                                         // 0x352441C2
        {"The quick brown fox jumps over the lazy dog", "000001095738169"}, // 0x414FA339
    };
    for (const auto &c : cases)
        EXPECT_EQ(CheckValue(c.text), QByteArray(c.value)) << c.text.constData();
}

} // namespace
