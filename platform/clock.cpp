// SPDX-License-Identifier: MIT
#include "platform/clock.h"

#include <QTimeZone>
#include <ctime>

namespace platform {

namespace {
// Supplies the time through one replaceable pointer: clock() returns the clock given to setClock,
// or the system clock when none is set. The system clock is read afresh on each call. FixedClock
// instead derives local time and UTC from one stored set of fields and an offset, and its ticks
// change only through setTicks and advance.
class SystemClock : public Clock {
public:
    QDateTime localNow() const override { return QDateTime::currentDateTime(); }
    QDateTime utcNow() const override { return QDateTime::currentDateTimeUtc(); }
    std::optional<int> secondsFromGMT() const override
    {
        // tm_gmtoff of the current moment, east positive; never the C
        // `timezone` global, which ignores daylight-saving time.
        std::time_t now = std::time(nullptr);
        std::tm local{};
        if (!localtime_r(&now, &local))
            return std::nullopt;
        return static_cast<int>(local.tm_gmtoff);
    }
    std::uint32_t tickCount() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // The divisor is a sixtieth of a second rounded up, which keeps the fraction at 59 or
        // below: 2.5 s gives 120 + 29 = 149.
        const std::uint64_t sixtieths =
            static_cast<std::uint64_t>(ts.tv_sec) * 60u + static_cast<std::uint64_t>(ts.tv_nsec) / 16666667u;
        // The count wraps to 0 after 2^32 ticks, about 828 days, so elapsed time needs unsigned
        // subtraction.
        return static_cast<std::uint32_t>(sixtieths);
    }
};

const SystemClock &systemClock()
{
    static SystemClock c;
    return c;
}

const Clock *g_clock = nullptr;
} // namespace

const Clock &clock()
{
    return g_clock ? *g_clock : systemClock();
}

void setClock(const Clock *c)
{
    g_clock = c;
}

FixedClock::FixedClock(QDateTime local, std::optional<int> offset) : m_offset(offset)
{
    setLocal(local);
}

void FixedClock::setLocal(const QDateTime &local)
{
    m_local = QDateTime(local.date(), local.time(), Qt::UTC);
}

QDateTime FixedClock::localNow() const
{
    // The wall-clock fields as a local time; tests use fields, not instants.
    return QDateTime(m_local.date(), m_local.time(), Qt::LocalTime);
}

QDateTime FixedClock::utcNow() const
{
    // Local 05:06:07 with offset 3600 gives 04:06:07; an absent offset counts as 0.
    return m_local.addSecs(-m_offset.value_or(0));
}

void FixedClock::advance(qint64 seconds)
{
    m_local = m_local.addSecs(seconds);
    m_ticks += static_cast<std::uint32_t>(seconds * 60);
}

} // namespace platform
