// SPDX-License-Identifier: MIT
// The delivery report's text forms: Base64 lines and the check value.
#include "server/commands/gnote.h"

#include <QByteArray>
#include <QStringList>
#include <gtest/gtest.h>
#include <zlib.h>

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
    bool sawNegative = false;
    bool sawPositive = false;
    for (char c = 'a'; c <= 'z'; ++c) {
        const QByteArray text = Note2Base64(DeliveryReportText(QByteArray(4, c)));
        const auto expected =
            static_cast<qint32>(::crc32(0, reinterpret_cast<const Bytef *>(text.constData()), uInt(text.size())));
        const QByteArray value = CheckValue(text);
        EXPECT_EQ(value.toLongLong(), expected) << text.constData();
        if (expected < 0) {
            sawNegative = true;
            EXPECT_EQ(value.size(), 16);
            EXPECT_TRUE(value.startsWith('-'));
        } else {
            sawPositive = true;
            EXPECT_EQ(value.size(), 15);
        }
    }
    EXPECT_TRUE(sawNegative);
    EXPECT_TRUE(sawPositive);
    EXPECT_EQ(CheckValue(""), "000000000000000"); // CRC-32 of nothing is 0
}

} // namespace
