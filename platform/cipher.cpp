// SPDX-License-Identifier: MIT
#include "platform/cipher.h"

#include "platform/codec.h"
#include "platform/installation.h"

#include <QVarLengthArray>
#include <openssl/crypto.h>

namespace platform {

// Turns a password into storable text and back: encrypt goes from UTF-8 through blank filling and
// AES to Base64, and decrypt undoes these steps in reverse order. Both directions reuse the AES
// contexts prepared in the constructor. passwordCipher hands out one shared instance and rebuilds
// it when the installation's key has changed.
PasswordCipher::PasswordCipher(const QString &key) : m_aes(std::make_unique<Aes128Ecb>(key.toUtf8())) {}

QString PasswordCipher::encrypt(const QString &clear) const
{
    QByteArray bytes = clear.toUtf8();
    if (bytes.isEmpty())
        return QString();
    // Blanks fill the last block; deciphering trims them again.
    const qsizetype rest = bytes.size() % 16;
    // The fill is counted in UTF-8 bytes: "abc" gets 13 blanks, and its one block becomes 24
    // Base64 characters.
    if (rest != 0)
        bytes.append(16 - rest, ' ');
    const auto sealed = m_aes->encrypt(bytes);
    if (!sealed)
        return QString();
    return QString::fromLatin1(base64Encode(*sealed));
}

namespace {

// Deciphered bytes, wiped when they go.
class ClearBytes {
public:
    explicit ClearBytes(qsizetype size) : m_bytes(size) {}
    ~ClearBytes() { OPENSSL_cleanse(m_bytes.data(), size_t(m_bytes.size())); }
    ClearBytes(const ClearBytes &) = delete;
    ClearBytes &operator=(const ClearBytes &) = delete;
    char *data() { return m_bytes.data(); }

private:
    QVarLengthArray<char, 128> m_bytes;
};

// The password of a non-empty stored form, deciphered into `clear` (room
// for the decoded Base64); nullopt when the text is not Base64 of whole
// blocks or the password not UTF-8.
std::optional<QByteArrayView> open(const Aes128Ecb &aes, QByteArrayView stored, ClearBytes &clear)
{
    const qsizetype size = base64DecodeTo(stored, clear.data());
    if (size <= 0 || size % 16 != 0 || !aes.decryptInPlace(clear.data(), size))
        return std::nullopt;
    QByteArrayView bytes(clear.data(), size);
    // Stores written with a NUL-filling or a PKCS#7 rule read as well.
    while (!bytes.isEmpty() && bytes.back() == '\0')
        bytes.chop(1);
    if (!bytes.isEmpty()) {
        const int pad = static_cast<unsigned char>(bytes.back());
        if (pad >= 1 && pad <= 16 && pad <= bytes.size()) {
            bool valid = true;
            for (int i = 1; i <= pad; ++i)
                valid = valid && static_cast<unsigned char>(bytes.at(bytes.size() - i)) == pad;
            if (valid)
                bytes.chop(pad);
        }
    }
    bytes = bytes.trimmed();
    if (!bytes.isValidUtf8())
        return std::nullopt;
    return bytes;
}

// The bytes that well-formed UTF-8 is compared by as a text: reading it
// drops one byte order mark at the start.
QByteArrayView textBytes(QByteArrayView utf8)
{
    return utf8.startsWith("\xEF\xBB\xBF") ? utf8.sliced(3) : utf8;
}

} // namespace

std::optional<QString> PasswordCipher::decrypt(const QString &stored) const
{
    if (stored.isEmpty())
        return QString();
    const QByteArray text = stored.toLatin1();
    ClearBytes clear(base64DecodedRoom(text));
    const auto bytes = open(*m_aes, text, clear);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

bool PasswordCipher::matches(QByteArrayView stored, QByteArrayView given) const
{
    const QByteArrayView password = textBytes(given.trimmed());
    if (stored.isEmpty())
        return password.isEmpty();
    ClearBytes clear(base64DecodedRoom(stored));
    const auto bytes = open(*m_aes, stored, clear);
    return bytes && textBytes(*bytes) == password;
}

const PasswordCipher &passwordCipher()
{
    // Made anew when the installation key changes (tests swap settings).
    static QString key;
    static std::optional<PasswordCipher> cipher;
    const QString current = installation().cipherKey;
    if (!cipher || key != current) {
        key = current;
        cipher.emplace(current);
    }
    return *cipher;
}

} // namespace platform
