// Internal: the call log, call counters and failure injection behind
// D3D9TestHooks.h. Each interface method opens a Call, which records it and
// carries any failure injected for it.
#pragma once

#include <sstream>
#include <string>
#include <type_traits>

#include "D3D9Types.h"

namespace vxd3d9 {

bool CallLoggingOn();
void RecordCall(const char* method, std::string arguments, HRESULT result);
// S_OK, or the result injected for this call of the method.
HRESULT TakeInjectedFailure(const char* method);

namespace detail {

template <class T>
void AppendArgument(std::ostringstream& out, const T& value) {
    if constexpr (std::is_pointer_v<T>) {
        if (value == nullptr)
            out << "NULL";
        else
            out << static_cast<const void*>(value);
    } else if constexpr (std::is_enum_v<T>) {
        out << static_cast<std::underlying_type_t<T>>(value);
    } else if constexpr (std::is_same_v<T, BYTE>) {
        out << unsigned(value);
    } else {
        out << value;
    }
}

template <class... A>
std::string FormatArguments(const A&... args) {
    std::ostringstream out;
    bool first = true;
    ((out << (first ? "" : ", "), AppendArgument(out, args), first = false), ...);
    return out.str();
}

}  // namespace detail

class Call {
public:
    template <class... A>
    explicit Call(const char* method, const A&... args) : mMethod(method) {
        if (CallLoggingOn()) mArguments = detail::FormatArguments(args...);
        mInjected = TakeInjectedFailure(method);
    }
    ~Call() { RecordCall(mMethod, std::move(mArguments), mResult); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // The failure injected for this call, or S_OK.
    HRESULT Injected() const { return mInjected; }
    bool Failed() const { return mInjected != S_OK; }
    HRESULT Return(HRESULT result) {
        mResult = result;
        return result;
    }

private:
    const char* mMethod;
    std::string mArguments;
    HRESULT mInjected = S_OK;
    HRESULT mResult = S_OK;
};

}  // namespace vxd3d9

// Opens the record of an HRESULT method as `c` and returns at once with a
// failure injected for this call.
#define VX_D3D9_CALL(...)          \
    ::vxd3d9::Call c(__VA_ARGS__); \
    if (c.Failed()) return c.Return(c.Injected())
