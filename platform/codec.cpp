// SPDX-License-Identifier: MIT
#include "platform/codec.h"

#include <openssl/evp.h>
#include <zlib.h>

namespace platform {

// Converts bytes with Qt's Base64, zlib's CRC-32 and OpenSSL's AES. The strict decoder and the
// cipher report bad input as nullopt, while the lenient decoder returns what it can. Aes128Ecb
// prepares one context per direction in its constructor, and encrypt and decrypt both go through
// run, which resets the chosen context first. The two free AES functions build such an object for
// a single call.
QByteArray base64Encode(const QByteArray &bytes)
{
    return bytes.toBase64();
}

QByteArray base64EncodeLines(const QByteArray &bytes, int lineLength)
{
    const QByteArray flat = bytes.toBase64();
    if (lineLength <= 0 || flat.size() <= lineLength)
        return flat;
    QByteArray out;
    // Leaves room for the CR LF pairs: 100 characters at 76 a line reserve 102 and come out as 76,
    // CR LF, 24.
    out.reserve(flat.size() + (flat.size() / lineLength) * 2);
    for (qsizetype i = 0; i < flat.size(); i += lineLength) {
        if (i > 0)
            out += "\r\n";
        out += flat.mid(i, lineLength);
    }
    return out;
}

std::optional<QByteArray> base64Decode(const QByteArray &text)
{
    // White space is taken out first because the strict decoding below would reject it, and the
    // length test after it must count Base64 characters alone.
    QByteArray compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            continue;
        compact += c;
    }
    auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    // Qt accepts missing padding; a stored or sent form always carries it.
    if (compact.size() % 4 != 0)
        return std::nullopt;
    return *result;
}

QByteArray base64DecodeLenient(const QByteArray &text)
{
    return QByteArray::fromBase64(text);
}

std::uint32_t crc32(const QByteArray &bytes)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    const auto *data = reinterpret_cast<const Bytef *>(bytes.constData());
    qsizetype left = bytes.size();
    while (left > 0) {
        // zlib takes a 32-bit length, so larger input goes in pieces of at most 1 GiB, each
        // continuing the running CRC; empty input gives 0.
        const uInt chunk = static_cast<uInt>(qMin<qsizetype>(left, 1 << 30));
        crc = ::crc32(crc, data, chunk);
        data += chunk;
        left -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

namespace {
EVP_CIPHER_CTX *prepared(const QByteArray &key, bool encrypt)
{
    if (key.size() != 16)
        return nullptr;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return nullptr;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    if (EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, k, nullptr, encrypt ? 1 : 0) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    // With padding left on, encrypting 16 bytes would give 32, and decrypting would expect a
    // PKCS#7 tail.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    return ctx;
}
} // namespace

Aes128Ecb::Aes128Ecb(const QByteArray &key) : m_encrypt(prepared(key, true)), m_decrypt(prepared(key, false)) {}

Aes128Ecb::~Aes128Ecb()
{
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX *>(m_encrypt));
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX *>(m_decrypt));
}

std::optional<QByteArray> Aes128Ecb::encrypt(const QByteArray &blocks) const
{
    return run(m_encrypt, blocks);
}

std::optional<QByteArray> Aes128Ecb::decrypt(const QByteArray &blocks) const
{
    return run(m_decrypt, blocks);
}

// Although const, each call changes the state of the prepared context, so two threads must not use
// one object at the same time.
std::optional<QByteArray> Aes128Ecb::run(void *context, const QByteArray &in) const
{
    auto *ctx = static_cast<EVP_CIPHER_CTX *>(context);
    if (!ctx || in.size() % 16 != 0)
        return std::nullopt;
    // Starts a new message with the key kept.
    if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nullptr, -1) != 1)
        return std::nullopt;
    // OpenSSL's update may need up to one block more than the input; truncate then cuts to the
    // bytes written.
    QByteArray out(in.size() + 16, '\0');
    int len1 = 0, len2 = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_CipherUpdate(ctx, o, &len1, reinterpret_cast<const unsigned char *>(in.constData()),
                         static_cast<int>(in.size())) != 1)
        return std::nullopt;
    if (EVP_CipherFinal_ex(ctx, o + len1, &len2) != 1)
        return std::nullopt;
    out.truncate(len1 + len2);
    return out;
}

std::optional<QByteArray> aes128EcbEncrypt(const QByteArray &key, const QByteArray &blocks)
{
    return Aes128Ecb(key).encrypt(blocks);
}

std::optional<QByteArray> aes128EcbDecrypt(const QByteArray &key, const QByteArray &blocks)
{
    return Aes128Ecb(key).decrypt(blocks);
}

} // namespace platform
