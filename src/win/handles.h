#pragma once
// RAII owners for Win32 handles: one type per handle kind, each knowing its own
// empty values and how to close it, each a one-line alias. Movable, not
// copyable. A COM pointer and CoTaskMem strings have owners here too.

#include <windows.h>
#include <objbase.h>

#include <utility>

namespace qx {

// Which values own nothing. Most kinds have one empty value; file and search
// handles have two, since some calls fail with NULL and others with
// INVALID_HANDLE_VALUE, and neither may ever be closed.
template <typename Pointer>
struct NullIsEmpty {
    static Pointer Empty() noexcept { return Pointer{}; }
    static bool IsEmpty(Pointer value) noexcept { return value == Pointer{}; }
};
struct NullOrInvalidIsEmpty {
    static HANDLE Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsEmpty(HANDLE value) noexcept { return value == nullptr || value == INVALID_HANDLE_VALUE; }
};

// An owner of one `Pointer` that `Close` frees.
template <typename Pointer, auto Close, typename EmptyPolicy = NullIsEmpty<Pointer>>
class UniqueAny {
public:
    using pointer = Pointer;

    static pointer Empty() noexcept { return EmptyPolicy::Empty(); }

    UniqueAny() noexcept = default;
    explicit UniqueAny(pointer value) noexcept : value_(value) {}
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueAny() { reset(); }

    pointer get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return !EmptyPolicy::IsEmpty(value_); }

    // Closes the current value and hands out the slot for an out-parameter.
    pointer* put() noexcept
    {
        reset();
        return &value_;
    }
    // Closes the current value, keeping the caller's GetLastError: an owner
    // reset on a failure path must not replace the code that tells why.
    void reset(pointer value = Empty()) noexcept
    {
        if (!EmptyPolicy::IsEmpty(value_)) {
            const DWORD lastError = ::GetLastError();
            Close(value_);
            ::SetLastError(lastError);
        }
        value_ = value;
    }
    [[nodiscard]] pointer release() noexcept { return std::exchange(value_, Empty()); }

private:
    pointer value_ = Empty();
};

using UniqueHandleKernel = UniqueAny<HANDLE, ::CloseHandle>;  // processes, threads, events
using UniqueHandleFile = UniqueAny<HANDLE, ::CloseHandle, NullOrInvalidIsEmpty>;
using UniqueHandleFind = UniqueAny<HANDLE, ::FindClose, NullOrInvalidIsEmpty>;
using UniqueHkey = UniqueAny<HKEY, ::RegCloseKey>;
using UniqueHwnd = UniqueAny<HWND, ::DestroyWindow>;
using UniqueCoTaskString = UniqueAny<PWSTR, ::CoTaskMemFree>;

// Owns one reference of a COM interface.
template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    T** put() noexcept
    {
        reset();
        return &p_;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
    void reset() noexcept
    {
        if (p_) std::exchange(p_, nullptr)->Release();
    }

private:
    T* p_ = nullptr;
};

// Runs a cleanup that is not a handle when the scope ends, unless release()
// was called.
template <typename F>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit()
    {
        if (armed_) f_();
    }

    void release() noexcept { armed_ = false; }

private:
    F f_;
    bool armed_ = true;
};

}  // namespace qx
