// SPDX-License-Identifier: MIT
// Wall clock, the offset from UTC and the tick count, replaceable in tests.
#pragma once

#include <QDateTime>
#include <cstdint>
#include <optional>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Local date and time now (Qt::LocalTime).
    virtual QDateTime localNow() const = 0;
    // UTC now (Qt::UTC).
    virtual QDateTime utcNow() const = 0;
    // The system's offset from UTC in seconds, east positive; nullopt when
    // the system gives no time zone.
    virtual std::optional<int> secondsFromGMT() const = 0;
    // Sixtieths of a second since boot, from the monotonic clock.
    virtual std::uint32_t tickCount() const = 0;
};

const Clock &clock();
// Replaces the clock (tests); nullptr restores the system clock. Not owned.
void setClock(const Clock *clock);

// A clock that stands still until moved; local time is UTC + offset.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime local = QDateTime(QDate(2009, 3, 4), QTime(5, 6, 7)),
                        std::optional<int> offset = 3600);
    QDateTime localNow() const override;
    QDateTime utcNow() const override;
    std::optional<int> secondsFromGMT() const override { return m_offset; }
    std::uint32_t tickCount() const override { return m_ticks; }

    // Sets the local wall-clock time (its date and time fields are taken as they stand).
    void setLocal(const QDateTime &local);
    void setOffset(std::optional<int> offset) { m_offset = offset; }
    void setTicks(std::uint32_t ticks) { m_ticks = ticks; }
    void advance(qint64 seconds);

private:
    QDateTime m_local; // wall-clock fields, held as Qt::UTC to avoid zone rules
    std::optional<int> m_offset;
    std::uint32_t m_ticks = 123456;
};

} // namespace platform
