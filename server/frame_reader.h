// SPDX-License-Identifier: MIT
// The note protocol's frame cutter and request split, free of any socket so
// that it can be tested and fuzzed on its own.
//
// A frame is 0x02, text, 0x03; the first 0x03 after the opening 0x02 closes
// it. The one byte after 0x03 is removed with the frame unless it is 0x02;
// when 0x03 was the last byte received, that one byte is removed from the
// next arrival instead (again unless it is 0x02). A buffer that does not
// begin with 0x02 is never consumed.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace server {

inline constexpr char kFrameStart = '\x02';
inline constexpr char kFrameEnd = '\x03';

class FrameReader {
public:
    // Appends one arrival of bytes.
    void append(const QByteArray &bytes);
    // The text of the next complete frame at the head of the buffer, removed
    // with its trailer byte; false when none is complete (or the buffer does
    // not begin with 0x02).
    bool next(QByteArray *text);
    // Gives back the room of the bytes consumed by next(); called after an
    // arrival's frames are served. Amortised: many small frames, and frames
    // served one at a time, cost linear time.
    void compact();

    // Bytes received and not yet consumed.
    qsizetype pending() const { return m_buffer.size() - m_pos; }
    QByteArray pendingBytes() const { return m_buffer.mid(m_pos); }
    bool empty() const { return pending() == 0; }
    // Bytes the buffer holds, consumed or not.
    qsizetype held() const { return m_buffer.size(); }
    // The head of the buffer is not 0x02: nothing more is consumed.
    bool blocked() const { return !empty() && m_buffer.at(m_pos) != kFrameStart; }

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;     // start of the unconsumed bytes
    qsizetype m_scanned = 0; // no 0x03 lies in [m_pos + 1, m_scanned)
    bool m_skipNext = false; // the last frame ended the buffer
};

// The frame text split at its first "=": verb before it, arguments after it.
// A text without "=" has an empty verb and the whole text as arguments. The
// verb is only compared, so it stays a view into the text, which must
// outlive it.
struct Request {
    QByteArrayView verb;
    QByteArray arguments;
};
Request SplitRequest(const QByteArray &text);
Request SplitRequest(QByteArray &&text) = delete;

// 0x02 text 0x03.
QByteArray MakeFrame(const QByteArray &text);

} // namespace server
