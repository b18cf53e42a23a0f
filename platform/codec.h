// SPDX-License-Identifier: MIT
// Byte codecs: Base64, CRC-32, AES-128 in ECB mode, text encodings.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

namespace platform {

// Base64 in one line, no line breaks.
QByteArray base64Encode(const QByteArray &bytes);
// Base64 with CR LF after every `lineLength` characters (no break after the last line).
QByteArray base64EncodeLines(const QByteArray &bytes, int lineLength);
// Strict decoding: nullopt unless the text is valid Base64 (padding required;
// CR, LF, blanks and tabs between groups are ignored).
std::optional<QByteArray> base64Decode(const QByteArray &text);
// The same into `out`, which has room for base64DecodedRoom(text) bytes: the
// number of bytes decoded, or -1 where base64Decode gives nullopt (what was
// written then means nothing).
qsizetype base64DecodeTo(QByteArrayView text, char *out);
constexpr qsizetype base64DecodedRoom(QByteArrayView text)
{
    return text.size() / 4 * 3 + 2;
}
// Lenient decoding: skips what is not Base64 and decodes what is left.
QByteArray base64DecodeLenient(const QByteArray &text);

// zlib's CRC-32.
std::uint32_t crc32(const QByteArray &bytes);

// AES-128 in ECB mode without padding; the input must be whole 16-byte
// blocks and the key 16 bytes, else nullopt.
std::optional<QByteArray> aes128EcbEncrypt(const QByteArray &key, const QByteArray &blocks);
std::optional<QByteArray> aes128EcbDecrypt(const QByteArray &key, const QByteArray &blocks);

// The same with the key prepared once: every login deciphers a password, and
// setting up a cipher costs more than deciphering one block.
class Aes128Ecb {
public:
    explicit Aes128Ecb(const QByteArray &key);
    ~Aes128Ecb();
    Aes128Ecb(const Aes128Ecb &) = delete;
    Aes128Ecb &operator=(const Aes128Ecb &) = delete;

    std::optional<QByteArray> encrypt(const QByteArray &blocks) const;
    std::optional<QByteArray> decrypt(const QByteArray &blocks) const;
    // Deciphers `size` bytes of whole blocks where they are, without a copy
    // of either form; false for a bad key or a size that is no whole blocks.
    bool decryptInPlace(char *blocks, qsizetype size) const;

private:
    std::optional<QByteArray> run(void *context, const QByteArray &in) const;
    static bool runRaw(void *context, const char *in, qsizetype size, char *out);

    void *m_encrypt = nullptr; // the prepared contexts; null for a bad key
    void *m_decrypt = nullptr;
};

} // namespace platform
