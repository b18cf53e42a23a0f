// SPDX-License-Identifier: MIT
#include "platform/cipher.h"

#include "platform/codec.h"
#include "platform/installation.h"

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

std::optional<QString> PasswordCipher::decrypt(const QString &stored) const
{
    if (stored.isEmpty())
        return QString();
    const auto raw = base64Decode(stored.toLatin1());
    if (!raw || raw->isEmpty() || raw->size() % 16 != 0)
        return std::nullopt;
    auto opened = m_aes->decrypt(*raw);
    if (!opened)
        return std::nullopt;
    QByteArray bytes = *opened;
    // Stores written with a NUL-filling or a PKCS#7 rule read as well.
    while (!bytes.isEmpty() && bytes.back() == '\0')
        bytes.chop(1);
    if (!bytes.isEmpty()) {
        const int pad = static_cast<unsigned char>(bytes.back());
        // A blank is 32, above the limit of 16, so blank filling is not mistaken for a PKCS#7
        // tail; "abc" followed by thirteen bytes of value 13 loses those thirteen.
        if (pad >= 1 && pad <= 16 && pad <= bytes.size()) {
            bool valid = true;
            for (int i = 1; i <= pad; ++i)
                valid = valid && static_cast<unsigned char>(bytes.at(bytes.size() - i)) == pad;
            if (valid)
                bytes.chop(pad);
        }
    }
    bytes = bytes.trimmed();
    // fromUtf8 would silently replace bad bytes, so the check comes first.
    if (!bytes.isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(bytes);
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
