// SPDX-License-Identifier: MIT
// FunctionRef: a callable taken by reference for the length of one call, as
// a visitor of rows is: nothing is copied or allocated, and a call costs one
// indirect call. The callable must outlive the call it is passed to; a
// lambda written in the argument list does.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace server {

template <typename Signature> class FunctionRef;

template <typename R, typename... Args> class FunctionRef<R(Args...)> {
public:
    // Not explicit: a visitor is passed as a lambda.
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
                                                      std::is_invocable_r_v<R, F &, Args...>>>
    FunctionRef(F &&f) noexcept
        : m_object(const_cast<void *>(static_cast<const void *>(std::addressof(f)))),
          m_call([](void *object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F> *>(object))(std::forward<Args>(args)...);
          })
    {
    }

    R operator()(Args... args) const { return m_call(m_object, std::forward<Args>(args)...); }

private:
    void *m_object;
    R (*m_call)(void *, Args...);
};

} // namespace server
