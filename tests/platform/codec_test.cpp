// SPDX-License-Identifier: MIT
#include "platform/cipher.h"
#include "platform/codec.h"
#include "platform/lock.h"

#include <QList>

#include <gtest/gtest.h>

using namespace platform;

TEST(Codec, Base64RoundTripAndStrictness)
{
    // Five bytes fill one group of three and leave two over, so the encoding is two groups of four
    // characters with a single "=" at the end.
    EXPECT_EQ(base64Encode("qupex"), QByteArray("cXVwZXg="));
    EXPECT_EQ(base64Decode("cXVwZXg=").value(), QByteArray("qupex"));
    EXPECT_EQ(base64Decode("cXVw\r\nZXg=").value(), QByteArray("qupex"));
    EXPECT_EQ(base64Decode("").value(), QByteArray());
    // Each text breaks a different rule: seven characters leave the last group short, "*" is
    // foreign, "====" and "c===" are whole groups but hold too few bits for even one byte, and the
    // last one goes on after its padding.
    for (const char *bad : {"cXVwZXg", "cX*wZXg=", "====", "c===", "cXVwZXg=A"})
        EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
}

namespace {
// The strict reading as Qt's own decoder gives it: blanks and line breaks
// taken out, Qt's reading that stops at a misplaced "=", whole groups.
std::optional<QByteArray> qtStrictDecode(const QByteArray &text)
{
    QByteArray compact = text;
    compact.removeIf([](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
    auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    // Qt's decoder accepts a text whose padding was left off, even when told to abort on errors,
    // so the length is checked here as well. "cXVwZXg" has 7 characters, 7 % 4 is 3, and the
    // answer is nullopt. The count is taken after the blanks are out, because they belong to no
    // group.
    if (!result || compact.size() % 4 != 0)
        return std::nullopt;
    return *result;
}
} // namespace

TEST(Codec, Base64DecodingReadsAsQtsStrictReading)
{
    // Every text of up to six bytes over letters, padding, skipped and
    // foreign bytes, then longer texts made of real encodings with such
    // bytes put in.
    const QByteArray alphabet("Az0+/= \r\t*\x80-");
    // Holds both decoding calls against Qt's reading: base64Decode by its whole result,
    // base64DecodeTo by the size it returns, where -1 stands for a text that cannot be read. An
    // ASSERT leaves only this lambda, so the loops have to ask HasFatalFailure themselves to stop
    // at the first mismatch.
    auto check = [](const QByteArray &text) {
        const auto expected = qtStrictDecode(text);
        ASSERT_EQ(base64Decode(text), expected) << text.toHex().constData();
        QByteArray room(base64DecodedRoom(text), '\0');
        const qsizetype size = base64DecodeTo(text, room.data());
        ASSERT_EQ(size, expected ? expected->size() : -1) << text.toHex().constData();
    };
    QByteArray text;
    // The alphabet has 12 bytes, so count is 12 to the power of length: one empty text at first,
    // 2,985,984 texts at length 6. A longer alphabet or limit makes the run grow steeply, and
    // count must stay within an int.
    for (int length = 0, count = 1; length <= 6; ++length, count *= int(alphabet.size())) {
        text.resize(length);
        for (int n = 0; n < count; ++n) {
            // Reads n as a number in base 12, lowest digit first, so that each n gives a different
            // text. With length 2 and n = 17 the digits are 5 and 1, which gives "=z".
            for (int i = 0, rest = n; i < length; ++i, rest /= int(alphabet.size()))
                text[i] = alphabet.at(rest % alphabet.size());
            check(text);
            if (HasFatalFailure())
                return;
        }
    }
    // The fixed seed yields the same texts on every run, so a failure can be repeated. The
    // unsigned arithmetic wraps around at 32 bits, which is well defined.
    quint32 seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 20000 && !HasFatalFailure(); ++i) {
        QByteArray bytes(int(next() % 40), Qt::Uninitialized);
        // The bytes come from the upper half of the number, since the low bits of such a generator
        // repeat after short periods. The array starts uninitialized and is filled completely
        // here.
        for (char &b : bytes)
            b = char(next() >> 16);
        text = bytes.toBase64();
        // Puts in none, one or two bytes. The "+ 1" lets a byte land after the last character too,
        // and leaves the text untouched in about a third of the rounds, so valid encodings are
        // compared as well.
        for (int n = int(next() % 3); n > 0 && !text.isEmpty(); --n)
            text.insert(qsizetype(next() % quint32(text.size() + 1)), alphabet.at(qsizetype(next() % alphabet.size())));
        check(text);
    }
}

TEST(Codec, Base64Lines)
{
    const QByteArray data(100, 'x');
    const QByteArray lines = base64EncodeLines(data, 76);
    const QList<QByteArray> parts = lines.split('\n');
    // 100 bytes encode to 136 characters: one line of 76, then one of 60. Exactly two parts also
    // means that no line break follows the last line.
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].size(), 77); // 76 characters and the CR
    EXPECT_TRUE(parts[0].endsWith('\r'));
    EXPECT_EQ(base64Decode(lines).value(), data);
    EXPECT_EQ(base64EncodeLines("ab", 76), QByteArray("YWI="));
}

TEST(Codec, Crc32KnownVectors)
{
    EXPECT_EQ(crc32(""), 0u);
    // These nine digits are the customary check input for CRC-32.
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Codec, AesFips197Vector)
{
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // The block mode adds no padding: 16 bytes go in and 16 come out. Hence a text of 5 bytes and
    // a key of 8 are refused below, and callers such as the password tests have to pad first.
    EXPECT_EQ(aes128EcbEncrypt(key, plain).value().toHex(), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
    EXPECT_EQ(aes128EcbDecrypt(key, QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a")).value(), plain);
    EXPECT_FALSE(aes128EcbEncrypt(key, "short").has_value());
    EXPECT_FALSE(aes128EcbEncrypt("shortkey", plain).has_value());
}

TEST(PasswordCipher, StoredFormOfMalformedUtf8DoesNotDecipher)
{
    const QByteArray key("mzqkdbwtlxhvfncg");
    PasswordCipher c(QString::fromLatin1(key));
    // Padded to one block the way the cipher pads.
    auto stored = [&key](const QByteArray &clear) {
        QByteArray block = clear;
        // The pad is 1 to 16 bytes, each holding the pad's length. "Zürich" is 7 bytes in UTF-8,
        // so nine bytes of value 9 follow; a text of exactly 16 bytes would gain a whole further
        // block.
        const int pad = 16 - int(block.size() % 16);
        block.append(QByteArray(pad, char(pad)));
        return QString::fromLatin1(aes128EcbEncrypt(key, block).value().toBase64());
    };
    // The two well-formed texts show that the helper's key and padding suit the cipher, so the
    // failures below come from the malformed bytes alone.
    EXPECT_EQ(c.decrypt(stored(QString::fromUtf8("Zürich").toUtf8())).value(), QString::fromUtf8("Zürich"));
    EXPECT_EQ(c.decrypt(stored("\xF0\x9F\x98\x80")).value(), QString::fromUtf8("\xF0\x9F\x98\x80"));
    // Cut, stray, overlong, surrogate, beyond U+10FFFF.
    for (const QByteArray &bad : {QByteArray("\xC3"), QByteArray("\xFF\xFE"), QByteArray("\xC0\xAF"),
                                  QByteArray("\xED\xA0\x80"), QByteArray("\xF4\x90\x80\x80")})
        EXPECT_FALSE(c.decrypt(stored(bad)).has_value()) << bad.toHex().constData();
}

TEST(PasswordCipher, KnownStoredForm)
{
    PasswordCipher c(QStringLiteral("mzqkdbwtlxhvfncg"));
    // Pins the stored form itself. A round trip would still pass if both directions changed
    // together, while passwords stored earlier could no longer be read.
    EXPECT_EQ(c.encrypt(QStringLiteral("qupex")), QStringLiteral("xoYjBdY7ugH/aLu1Bur0hg=="));
    EXPECT_EQ(c.decrypt(QStringLiteral("xoYjBdY7ugH/aLu1Bur0hg==")).value(), QStringLiteral("qupex"));
}

TEST(PasswordCipher, RoundTripsAndEdges)
{
    PasswordCipher c(QStringLiteral("mzqkdbwtlxhvfncg"));
    EXPECT_EQ(c.encrypt(QString()), QString());
    EXPECT_EQ(c.decrypt(QString()).value(), QString());
    // The lengths lie around the 16-byte block: 1, 16 and 17 characters, then multi-byte
    // characters and a text of many blocks.
    for (const QString &p :
         {QStringLiteral("a"), QStringLiteral("exactly16chars!!"), QStringLiteral("seventeen chars!!"),
          QString::fromUtf8("pässwörd€"), QStringLiteral("x").repeated(200)}) {
        const QString stored = c.encrypt(p);
        // Even one character takes a full block, and 16 bytes are 24 characters in Base64.
        EXPECT_GE(stored.size(), 24) << p.toStdString();
        EXPECT_EQ(c.decrypt(stored).value(), p);
        EXPECT_EQ(c.encrypt(p), stored) << "the same password gives the same stored form";
    }
    // Blanks around a password are lost, as with every stored form.
    EXPECT_EQ(c.decrypt(c.encrypt(QStringLiteral("  pw  "))).value(), QStringLiteral("pw"));
    // Not a stored form: a failure, never an empty password.
    for (const QString &bad : {QStringLiteral("not base64!"), QStringLiteral("cXVwZXg="), QStringLiteral("xoYjBdY7")})
        EXPECT_FALSE(c.decrypt(bad).has_value()) << bad.toStdString();
}

TEST(PasswordCipher, ReadsNulAndPkcs7Padding)
{
    const QByteArray key("mzqkdbwtlxhvfncg");
    PasswordCipher c(QString::fromLatin1(key));
    QByteArray nul("secret");
    // "secret" has 6 bytes, so 10 more complete the block. The same 10 is the value of each pad
    // byte in the second form.
    nul.append(10, '\0');
    QByteArray pkcs("secret");
    pkcs.append(10, '\x0a');
    for (const QByteArray &block : {nul, pkcs}) {
        const QString stored = QString::fromLatin1(base64Encode(aes128EcbEncrypt(key, block).value()));
        EXPECT_EQ(c.decrypt(stored).value(), QStringLiteral("secret"));
    }
}

// The comparison on bytes answers as comparing the deciphered text with
// the given bytes read as UTF-8 does, for every stored form and every
// well-formed given password.
TEST(PasswordCipher, MatchesAsTheTextsCompare)
{
    const QByteArray key("mzqkdbwtlxhvfncg");
    PasswordCipher c(QString::fromLatin1(key));
    // Encrypts the bytes as they stand, so every entry built with it must bring its own padding to
    // a multiple of 16, as "pw" with 14 more bytes does. This allows paddings and contents that
    // encrypt() itself would not produce.
    auto sealed = [&key](const QByteArray &blocks) { return base64Encode(aes128EcbEncrypt(key, blocks).value()); };
    const QByteArray bom("\xEF\xBB\xBF");
    QList<QByteArray> stored{
        QByteArray(),
        "   ",
        "not base64!",
        "cXVwZXg=",
        c.encrypt(QStringLiteral("pw")).toLatin1(),
        c.encrypt(QStringLiteral(" p w ")).toLatin1(),
        c.encrypt(QString::fromUtf8("p\xC3\xA4ss")).toLatin1(),
        c.encrypt(QStringLiteral("x").repeated(40)).toLatin1(),
        sealed(QByteArray("pw").append(14, '\0')),
        sealed(QByteArray("pw").append(14, '\x0e')),
        sealed(QByteArray("pw\x0b\x0c").append(12, '\x0c')), // a pad that is no PKCS#7 tail
        sealed(QByteArray(16, '\x10')),
        sealed(QByteArray(16, ' ')),
        sealed(QByteArray(bom + "pw").append(11, ' ')),
        sealed(QByteArray(bom + bom + "pw").append(8, ' ')),
        sealed(QByteArray(" " + bom + "pw").append(10, ' ')),
        sealed(QByteArray("\xC3pw").append(13, ' ')), // no UTF-8
        sealed(QByteArray("\xED\xA0\x80pw").append(11, ' ')),
        sealed(QByteArray(32, 'A')).insert(8, "\r\n"),
    };
    // The last entry is U+FFFD followed by "pw", which is what a lenient reading would make of the
    // stored "\xC3pw". It must not match there, because that stored form does not decipher.
    const QList<QByteArray> given{
        QByteArray(),
        "pw",
        " pw\t",
        "\vpw\f\r\n",
        "p w",
        "PW",
        "p\xC3\xA4ss",
        QByteArray(40, 'x'),
        bom,
        bom + "pw",
        bom + " pw",
        bom + bom + "pw",
        " " + bom + "pw",
        QByteArray("\xEF\xBF\xBDpw"),
    };
    for (const QByteArray &s : stored) {
        const auto clear = c.decrypt(QString::fromLatin1(s));
        for (const QByteArray &g : given) {
            // The comparison is promised for well-formed passwords only, so a malformed entry
            // added to the list stops the test here.
            ASSERT_TRUE(g.isValidUtf8());
            // A stored form that does not decipher matches nothing, not even an empty password.
            // Only the given side is trimmed here, and before it is decoded, so blanks behind a
            // byte order mark stay.
            const bool expected = clear && *clear == QString::fromUtf8(g.trimmed());
            EXPECT_EQ(c.matches(s, g), expected) << s.constData() << " / " << g.toHex().constData();
        }
    }
    // Some of them match, else the table shows nothing.
    EXPECT_TRUE(c.matches(stored[4], " pw\t"));
    // Entry 13 is the mark followed by "pw". The indices follow the order of the list above, so
    // new entries belong at its end.
    EXPECT_TRUE(c.matches(stored[13], "pw"));
    // QString::fromUtf8 drops a leading byte order mark, so the mark alone reads as an empty
    // password and equals the empty stored form.
    EXPECT_TRUE(c.matches(QByteArray(), bom));
}

TEST(Semaphore, HolderGivesBackOnEveryPath)
{
    Semaphore s;
    {
        SemaphoreHolder h(s);
        EXPECT_TRUE(h.taken());
        EXPECT_TRUE(s.held());
    }
    EXPECT_FALSE(s.held());
    // Leaves by a return in the middle of the function, where only the holder's destructor can
    // give the semaphore back.
    auto early = [&](bool leave) {
        SemaphoreHolder h(s);
        if (leave)
            return 1;
        return 2;
    };
    early(true);
    EXPECT_FALSE(s.held());
}
