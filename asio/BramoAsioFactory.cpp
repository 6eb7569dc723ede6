#include "asio/BramoAsioFactory.h"

#include "asio/BramoAsio.h"
#include "asio/DriverModule.h"

#include <new>

namespace bramo
{

BramoAsioFactory BramoAsioFactory::instance;

com::HRESULT BramoAsioFactory::QueryInterface (const com::IID& iid, void** object)
{
    if (object == nullptr)
        return com::E_POINTER;
    if (iid == com::IID_IUnknown || iid == com::IID_IClassFactory)
    {
        *object = static_cast<com::IClassFactory*> (this);
        AddRef();
        return com::S_OK;
    }
    *object = nullptr;
    return com::E_NOINTERFACE;
}

com::HRESULT BramoAsioFactory::CreateInstance (com::IUnknown* outer, const com::IID& iid, void** object)
{
    if (object == nullptr)
        return com::E_POINTER;
    *object = nullptr;
    if (outer != nullptr)
        return com::CLASS_E_NOAGGREGATION;

    auto* driver = new (std::nothrow) BramoAsio();
    if (driver == nullptr)
        return com::E_OUTOFMEMORY;

    // The new object starts at one reference: a refused interface destroys it
    // again, an accepted one leaves the caller with the only reference.
    const auto result = driver->QueryInterface (iid, object);
    driver->Release();
    return result;
}

com::HRESULT BramoAsioFactory::LockServer (com::BOOL lock)
{
    if (lock != 0)
        driver::serverLockCount.fetch_add (1);
    else
        driver::serverLockCount.fetch_sub (1);
    return com::S_OK;
}

} // namespace bramo
