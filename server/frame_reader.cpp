// SPDX-License-Identifier: MIT
#include "server/frame_reader.h"

#include <algorithm>

namespace server {

void FrameReader::append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    m_buffer.append(bytes);
    if (m_skipNext) {
        // The byte after the last frame's 0x03 arrives only now.
        m_skipNext = false;
        if (m_buffer.at(m_pos) != kFrameStart)
            ++m_pos;
    }
}

bool FrameReader::next(QByteArray *text)
{
    if (empty() || m_buffer.at(m_pos) != kFrameStart)
        return false;
    // An unfinished frame is searched only in the bytes new since last time.
    const qsizetype from = std::max(m_pos + 1, m_scanned);
    const qsizetype end = m_buffer.indexOf(kFrameEnd, from);
    if (end < 0) {
        m_scanned = m_buffer.size();
        return false;
    }
    if (text)
        *text = m_buffer.mid(m_pos + 1, end - m_pos - 1);
    m_pos = end + 1;
    if (m_pos == m_buffer.size())
        m_skipNext = true;
    else if (m_buffer.at(m_pos) != kFrameStart)
        ++m_pos;
    return true;
}

void FrameReader::compact()
{
    // Moving the unconsumed bytes costs their size: done only once at least
    // as many bytes were consumed, so the cost stays linear in what arrives
    // even when a waiting connection is served one frame at a time.
    if (m_pos == 0 || m_pos < pending())
        return;
    m_buffer.remove(0, m_pos);
    m_scanned = std::max<qsizetype>(0, m_scanned - m_pos);
    m_pos = 0;
}

Request SplitRequest(const QByteArray &text)
{
    const qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return {QByteArrayView(), text};
    return {QByteArrayView(text).first(eq), text.mid(eq + 1)};
}

QByteArray MakeFrame(const QByteArray &text)
{
    QByteArray frame;
    frame.reserve(text.size() + 2);
    frame.append(kFrameStart).append(text).append(kFrameEnd);
    return frame;
}

} // namespace server
