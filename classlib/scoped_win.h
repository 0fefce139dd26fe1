// Scoped owners of the Win32 pairs that must match on every way out of a
// function: entering and leaving a critical section or a slim lock (exclusive
// or shared), opening and closing a kernel handle or a registry key,
// selecting a GDI object into a device context and back.
#pragma once

#include <windows.h>

// Holds a critical section from construction to destruction.
class CScopedLock {
public:
    explicit CScopedLock(CRITICAL_SECTION& lock) : m_lock(lock) { EnterCriticalSection(&m_lock); }
    ~CScopedLock() { LeaveCriticalSection(&m_lock); }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    CRITICAL_SECTION& m_lock;
};

// Holds a slim reader/writer lock, exclusively, from construction to
// destruction. Unlike a critical section it is not re-entrant.
class CScopedExclusiveLock {
public:
    explicit CScopedExclusiveLock(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
    ~CScopedExclusiveLock() { ReleaseSRWLockExclusive(&m_lock); }
    CScopedExclusiveLock(const CScopedExclusiveLock&) = delete;
    CScopedExclusiveLock& operator=(const CScopedExclusiveLock&) = delete;

private:
    SRWLOCK& m_lock;
};

// Holds a slim reader/writer lock, shared, from construction to destruction.
class CScopedSharedLock {
public:
    explicit CScopedSharedLock(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockShared(&m_lock); }
    ~CScopedSharedLock() { ReleaseSRWLockShared(&m_lock); }
    CScopedSharedLock(const CScopedSharedLock&) = delete;
    CScopedSharedLock& operator=(const CScopedSharedLock&) = delete;

private:
    SRWLOCK& m_lock;
};

// Closes the kernel handle it holds (a thread, an event, a mutex, a process,
// a file), if any; CreateFile's INVALID_HANDLE_VALUE counts as none.
class CScopedHandle {
public:
    CScopedHandle() = default;
    explicit CScopedHandle(HANDLE handle) : m_handle(handle) {}
    ~CScopedHandle() { Close(); }
    CScopedHandle(const CScopedHandle&) = delete;
    CScopedHandle& operator=(const CScopedHandle&) = delete;
    // Handed on, for a function that opens a handle for its caller.
    CScopedHandle(CScopedHandle&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    CScopedHandle& operator=(CScopedHandle&& other) noexcept {
        if (this != &other) {
            Reset(other.m_handle);
            other.m_handle = nullptr;
        }
        return *this;
    }

    HANDLE Get() const { return m_handle; }
    bool IsOpen() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    // Closes the handle held so far and holds `handle` instead.
    void Reset(HANDLE handle = nullptr) {
        Close();
        m_handle = handle;
    }
    void Close() {
        if (IsOpen()) CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:

    HANDLE m_handle = nullptr;
};

// Closes the registry key it holds, if any. Pass Receive() to the call that
// opens the key.
class CScopedRegKey {
public:
    CScopedRegKey() = default;
    ~CScopedRegKey() {
        if (m_key != nullptr) RegCloseKey(m_key);
    }
    CScopedRegKey(const CScopedRegKey&) = delete;
    CScopedRegKey& operator=(const CScopedRegKey&) = delete;

    HKEY* Receive() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// Owns a GDI object (pen, brush, font, bitmap) and deletes it when it goes.
// Declare it before any CScopedSelectObject of the object, so that the object
// is selected out before it is deleted.
class CScopedGdiObject {
public:
    explicit CScopedGdiObject(HGDIOBJ object) : m_object(object) {}
    ~CScopedGdiObject() {
        if (m_object != nullptr) DeleteObject(m_object);
    }
    CScopedGdiObject(const CScopedGdiObject&) = delete;
    CScopedGdiObject& operator=(const CScopedGdiObject&) = delete;

    HGDIOBJ Get() const { return m_object; }

private:
    HGDIOBJ m_object;
};

// Selects a GDI object into a device context and selects the previous one
// back when it goes.
class CScopedSelectObject {
public:
    CScopedSelectObject(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(SelectObject(dc, object)) {}
    ~CScopedSelectObject() { SelectObject(m_dc, m_previous); }
    CScopedSelectObject(const CScopedSelectObject&) = delete;
    CScopedSelectObject& operator=(const CScopedSelectObject&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};
