// SPDX-License-Identifier: MIT
#include "bench/proto.h"

#include <charconv>
#include <ctime>

namespace bench {

// Builds the request texts a client sends and takes the server's answers apart again. A request
// function joins its fields with record(), puts the command prefix in front and returns bare text;
// frame() then adds the start and end bytes. In the other direction, received bytes go into a
// FrameReader, next() hands out one text at a time, and noteCount() or parseNoteLine() reads that
// text. Nothing here escapes the control bytes, so text must not contain 0x03 and fields must not
// contain 0x04.
std::string frame(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back(kStx);
    out.append(text);
    out.push_back(kEtx);
    return out;
}

std::string base64(std::string_view bytes)
{
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, padding
    // included.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The uint8_t casts keep bytes from 0x80 up from being sign-extended into the neighbouring
        // bits.
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest == 1) {
        // One byte left gives two characters: 0x41 becomes 0x410000, whose top two 6-bit groups
        // are both 16, so the result is "QQ==".
        const uint32_t v = uint8_t(bytes[i]) << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string record(std::initializer_list<std::string_view> fields)
{
    std::string out;
    // A flag, not out.empty(), decides on the separator, because the first field may be empty:
    // {"", "A", ""} must give 0x04 A 0x04.
    bool first = true;
    for (std::string_view f : fields) {
        if (!first)
            out.push_back(kSep);
        first = false;
        out.append(f);
    }
    return out;
}

std::string registerRequest(std::string_view user, std::string_view password)
{
    return "register:3.1=" + record({user, password, "Bench User", "bench@example.invalid"});
}

std::string loginRequest(std::string_view user, std::string_view password)
{
    // days to keep, offset from UTC, program version, no receive confirmations
    return "login:3.1=" + base64(record({user, password, "30", "0", "3076", "N"}));
}

std::string putnoteRequest(std::string_view user, std::string_view recipient, std::string_view deliveryDate,
                           std::string_view localNoteId, std::string_view text)
{
    // Static, so it is encoded once and the string_view taken of it below stays valid.
    static const std::string fixed = base64("A note from the load generator, about sixty bytes long.");
    return "putnote:3.1=" + record({user, recipient, text.empty() ? std::string_view(fixed) : text, "Yellow", "Bench",
                                    "000000123456789", "attr=1", "0000-00-00 00:00:00", deliveryDate, localNoteId});
}

std::string getnotesRequest()
{
    return "getnotes:3.1=" + record({"", "A", ""});
}

int FrameReader::next(std::string &out)
{
    if (m_pos == m_buf.size()) {
        m_buf.clear();
        m_pos = 0;
        return 0;
    }
    // The position is not moved, so a stream that has lost its framing gives -1 on every later
    // call too.
    if (m_buf[m_pos] != kStx)
        return -1;
    const size_t end = m_buf.find(kEtx, m_pos + 1);
    if (end == std::string::npos) {
        // Drops consumed bytes only once they outnumber the unread ones: at position 60 of 100, 40
        // bytes move. This bounds the buffer without shifting it after every frame.
        if (m_pos > 0 && m_pos > m_buf.size() / 2) {
            m_buf.erase(0, m_pos);
            m_pos = 0;
        }
        return 0;
    }
    out.assign(m_buf, m_pos + 1, end - m_pos - 1);
    m_pos = end + 1;
    if (m_pos == m_buf.size()) {
        m_buf.clear();
        m_pos = 0;
    }
    return 1;
}

long noteCount(std::string_view answer)
{
    constexpr std::string_view prefix = "notecount:3.1=";
    if (answer.substr(0, prefix.size()) != prefix)
        return -1;
    long n = -1;
    const auto digits = answer.substr(prefix.size());
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The number must fill the whole rest of the text, so an empty rest, "12x" and a value too
    // large for long all give -1.
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size())
        return -1;
    return n;
}

bool parseNoteLine(std::string_view answer, NoteLine &out)
{
    constexpr std::string_view prefix = "note:3.1=";
    if (answer.substr(0, prefix.size()) != prefix)
        return false;
    // id, sender, recipient, creation date, priority, text, theme, category,
    // theme attributes, alarm date
    std::string_view fields[10];
    std::string_view rest = answer.substr(prefix.size());
    for (int i = 0; i < 10; ++i) {
        const size_t sep = rest.find(kSep);
        // Exactly ten fields: the first nine must end in a separator and the tenth must not. `out`
        // is written only after all checks, so a rejected line leaves it unchanged.
        if ((sep == std::string_view::npos) != (i == 9))
            return false;
        fields[i] = rest.substr(0, sep);
        if (sep != std::string_view::npos)
            rest.remove_prefix(sep + 1);
    }
    if (fields[0].size() != 15 || fields[0].find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    out.id = fields[0];
    out.sender = fields[1];
    out.recipient = fields[2];
    out.text = fields[5];
    out.theme = fields[6];
    out.category = fields[7];
    return true;
}

uint64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

} // namespace bench
