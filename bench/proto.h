// SPDX-License-Identifier: MIT
// The note protocol as a client speaks it, for the load generator and the
// probes: framing, the Field record, Base64 and the request texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace bench {

inline constexpr char kStx = '\x02';
inline constexpr char kEtx = '\x03';
inline constexpr char kSep = '\x04';

// 0x02 + text + 0x03.
std::string frame(std::string_view text);

// Standard Base64 with "=" padding, one line.
std::string base64(std::string_view bytes);

// Joins fields with 0x04.
std::string record(std::initializer_list<std::string_view> fields);

// The request texts (without framing).
std::string registerRequest(std::string_view user, std::string_view password);
std::string loginRequest(std::string_view user, std::string_view password);
// A note from `user` to `recipient`; an empty delivery date is always due.
// `text` is the note's text as sent (Base64); empty: a fixed sixty-byte text.
std::string putnoteRequest(std::string_view user, std::string_view recipient, std::string_view deliveryDate,
                           std::string_view localNoteId = {}, std::string_view text = {});
// Full fetch (mode "A").
std::string getnotesRequest();

// Cuts answer frames out of a byte stream the way the server writes them
// (0x02 text 0x03, nothing between frames). Returns false when the stream is
// not framed; `out` receives the text of the next complete frame.
class FrameReader {
public:
    void append(const char *data, size_t n) { m_buf.append(data, n); }
    // 1: a frame was taken, 0: need more bytes, -1: garbage before a frame.
    int next(std::string &out);
    size_t pending() const { return m_buf.size() - m_pos; }

private:
    std::string m_buf;
    size_t m_pos = 0;
};

// The number of note lines announced by "notecount:3.1=N"; -1 for any other text.
long noteCount(std::string_view answer);

// The fields of a "note:3.1=" line that tell one note from another; false
// for any other text.
struct NoteLine {
    std::string id;        // 15 digits
    std::string sender;    // user name
    std::string recipient; // user name
    std::string text;      // as posted
    std::string theme;
    std::string category;
};
bool parseNoteLine(std::string_view answer, NoteLine &out);

// Monotonic clock in nanoseconds.
uint64_t nowNs();

} // namespace bench
