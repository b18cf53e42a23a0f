// SPDX-License-Identifier: MIT
// The reversible cipher of stored passwords (the note store's passwords and
// the SMTP password of the preferences).
#pragma once

#include "platform/codec.h"

#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

namespace platform {

class PasswordCipher {
public:
    // key: the 16 characters of the installation's cipher key.
    explicit PasswordCipher(const QString &key);

    // UTF-8 bytes filled with blanks to whole blocks, AES-128-ECB, Base64 in
    // one line. The empty text gives the empty text.
    QString encrypt(const QString &clear) const;

    // The reverse. Trailing NUL bytes and a valid PKCS#7 tail are removed as
    // well, then white space is trimmed at both ends. nullopt when the text is
    // not Base64 of whole blocks or not UTF-8: a caller comparing passwords
    // must treat that as a mismatch. The empty text gives the empty text.
    std::optional<QString> decrypt(const QString &stored) const;

    // True when the stored form deciphers to the given password, both
    // trimmed and compared as texts, as comparing decrypt's text with the
    // given one read as UTF-8 would tell; a stored form that does not
    // decipher matches nothing. `given` must be well-formed UTF-8: then equal
    // texts are equal bytes once each has lost the one byte order mark that
    // reading UTF-8 drops at the start. The deciphered password is held in a
    // buffer of this call only, wiped before it returns.
    bool matches(QByteArrayView stored, QByteArrayView given) const;

private:
    std::unique_ptr<Aes128Ecb> m_aes;
};

// The cipher with the installation's key.
const PasswordCipher &passwordCipher();

} // namespace platform
