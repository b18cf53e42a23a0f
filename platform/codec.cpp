// SPDX-License-Identifier: MIT
#include "platform/codec.h"

#include <array>
#include <limits>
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

namespace {
// The value of each byte as a Base64 letter; -1: no letter.
constexpr auto kBase64Values = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(letters[i])] = static_cast<signed char>(i);
    return values;
}();
} // namespace

qsizetype base64DecodeTo(QByteArrayView text, char *out)
{
    // Line breaks, blanks and tabs are skipped; what is left is whole groups
    // of four letters, the last of which may end in one or two "=".
    quint32 bits = 0;
    int held = 0;
    qsizetype counted = 0;
    int padding = 0;
    char *at = out;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *const end = p + text.size();
    while (p < end) {
        // A whole group of four letters at once, the common case.
        if (held == 0 && end - p >= 4) {
            const int a = kBase64Values[p[0]], b = kBase64Values[p[1]], c = kBase64Values[p[2]],
                      d = kBase64Values[p[3]];
            if ((a | b | c | d) >= 0) {
                if (padding != 0)
                    return -1;
                const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
                *at++ = char(group >> 16);
                *at++ = char(group >> 8);
                *at++ = char(group);
                p += 4;
                counted += 4;
                continue;
            }
        }
        const char c = char(*p++);
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            continue;
        ++counted;
        const int value = kBase64Values[static_cast<unsigned char>(c)];
        if (value < 0) {
            if (c != '=' || ++padding > 2)
                return -1;
            continue;
        }
        if (padding != 0)
            return -1;
        bits = (bits << 6) | quint32(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            *at++ = char(bits >> held);
            bits &= (1u << held) - 1;
        }
    }
    if (counted % 4 != 0)
        return -1;
    return at - out;
}

std::optional<QByteArray> base64Decode(const QByteArray &text)
{
    QByteArray bytes(base64DecodedRoom(text), Qt::Uninitialized);
    const qsizetype size = base64DecodeTo(text, bytes.data());
    if (size < 0)
        return std::nullopt;
    bytes.truncate(size);
    return bytes;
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

bool Aes128Ecb::decryptInPlace(char *blocks, qsizetype size) const
{
    return runRaw(m_decrypt, blocks, size, blocks);
}

std::optional<QByteArray> Aes128Ecb::run(void *context, const QByteArray &in) const
{
    QByteArray out(in.size(), Qt::Uninitialized);
    if (!runRaw(context, in.constData(), in.size(), out.data()))
        return std::nullopt;
    return out;
}

bool Aes128Ecb::runRaw(void *context, const char *in, qsizetype size, char *out)
{
    auto *ctx = static_cast<EVP_CIPHER_CTX *>(context);
    if (!ctx || size % 16 != 0 || size > std::numeric_limits<int>::max())
        return false;
    // ECB without padding keeps nothing from one whole block to the next:
    // every message goes through the one prepared context as whole blocks,
    // with neither a new start nor a final step (which would add nothing).
    int length = 0;
    if (EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out), &length,
                         reinterpret_cast<const unsigned char *>(in), static_cast<int>(size)) == 1 &&
        length == size)
        return true;
    // Never seen; the next message starts anew all the same.
    EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nullptr, -1);
    return false;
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
