#pragma once

#include "asio/ComTypes.h"

namespace bramo
{

// The one class factory of the library: a static object without state, whose
// reference count never changes.
class BramoAsioFactory final : public com::IClassFactory
{
public:
    com::HRESULT QueryInterface (const com::IID& iid, void** object) override;
    com::ULONG AddRef() override { return 2; }
    com::ULONG Release() override { return 1; }
    com::HRESULT CreateInstance (com::IUnknown* outer, const com::IID& iid, void** object) override;
    com::HRESULT LockServer (com::BOOL lock) override;

    static BramoAsioFactory instance;
};

} // namespace bramo
