// SPDX-License-Identifier: MIT
// A lock of capacity one, taken and given back by the event-loop thread
// within one routine. A second take while held is a programming fault: it
// asserts in debug builds and is refused (returns false) otherwise, where a
// real counting semaphore would hang the one thread for ever.
#pragma once

namespace platform {

class Semaphore {
public:
    bool take();
    void give();
    bool held() const { return m_held; }

private:
    bool m_held = false;
};

// Takes on construction, gives back on every path out of the scope.
class SemaphoreHolder {
public:
    explicit SemaphoreHolder(Semaphore &s) : m_s(s), m_ok(s.take()) {}
    ~SemaphoreHolder()
    {
        if (m_ok)
            m_s.give();
    }
    SemaphoreHolder(const SemaphoreHolder &) = delete;
    SemaphoreHolder &operator=(const SemaphoreHolder &) = delete;
    bool taken() const { return m_ok; }

private:
    Semaphore &m_s;
    bool m_ok;
};

} // namespace platform
