// The object that the driver library's callbacks of one kind belong to: the
// one that handed the library its context. The library may call back with a
// context that is not that object (one left from before, a value of its own,
// none), from any thread: such a context is never followed, and the object
// registered takes the callback, since there is one of each kind under way
// in a process. A callback that comes while none is registered finds none.
#pragma once

#include <windows.h>

#include "classlib/scoped_win.h"

template <typename T>
class CCallbackOwner {
public:
    // From now on callbacks find `owner`, in place of any registered before.
    void Register(T* owner) {
        CScopedExclusiveLock lock(m_lock);
        m_pOwner = owner;
    }
    // Once this has returned, no callback finds `owner` any more, and none
    // is still inside the call of WithOwner that found it.
    void Withdraw(T* owner) {
        CScopedExclusiveLock lock(m_lock);
        if (m_pOwner == owner) m_pOwner = nullptr;
    }
    // Calls `use(owner, given)` with the object registered (null when none)
    // and whether `context` was that object, under the lock, so that what
    // `use` begins there is begun before the object can withdraw. Keep it
    // short: it holds back Register and Withdraw.
    template <typename Use>
    void WithOwner(const void* context, Use use) const {
        CScopedSharedLock lock(m_lock);
        T* const owner = m_pOwner;
        use(owner, owner != nullptr && context == owner);
    }
    // The object registered (null when none), and whether `context` was it.
    T* Find(const void* context, bool* given) const {
        T* found = nullptr;
        WithOwner(context, [&](T* owner, bool isGiven) {
            found = owner;
            *given = isGiven;
        });
        return found;
    }

private:
    mutable SRWLOCK m_lock = SRWLOCK_INIT;
    T* m_pOwner = nullptr;
};
