#pragma once

// The few COM shapes an in-process server needs, declared here because no
// Windows header exists on this machine. Sizes follow the Windows x64 ABI:
// HRESULT and ULONG are 32-bit.

#include <cstdint>
#include <cstring>

namespace bramo::com
{

using HRESULT = int32_t;
using ULONG = uint32_t;
using BOOL = int32_t;

struct GUID
{
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert (sizeof (GUID) == 16);

using IID = GUID;
using CLSID = GUID;

inline bool operator== (const GUID& a, const GUID& b) noexcept
{
    return std::memcmp (&a, &b, sizeof (GUID)) == 0;
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = (HRESULT) 0x80004002u;
inline constexpr HRESULT E_POINTER = (HRESULT) 0x80004003u;
inline constexpr HRESULT E_FAIL = (HRESULT) 0x80004005u;
inline constexpr HRESULT E_ACCESSDENIED = (HRESULT) 0x80070005u;
inline constexpr HRESULT E_OUTOFMEMORY = (HRESULT) 0x8007000Eu;
inline constexpr HRESULT CLASS_E_NOAGGREGATION = (HRESULT) 0x80040110u;
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = (HRESULT) 0x80040111u;

inline constexpr GUID IID_IUnknown = { 0x00000000, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
inline constexpr GUID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 }
};

// No virtual destructor: the slot order of these interfaces is fixed.
class IUnknown
{
public:
    virtual HRESULT QueryInterface (const IID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown
{
public:
    virtual HRESULT CreateInstance (IUnknown* outer, const IID& iid, void** object) = 0;
    virtual HRESULT LockServer (BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

} // namespace bramo::com
