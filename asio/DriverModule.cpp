#include "asio/DriverModule.h"

#include "asio/BramoAsioFactory.h"
#include "platform/Registry.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace bramo::driver
{
std::atomic<int32_t> objectCount { 0 };
std::atomic<int32_t> serverLockCount { 0 };
} // namespace bramo::driver

using namespace bramo;
using Hive = platform::Registry::Hive;

namespace
{
// The library's own file, as a host would find it registered. The loader keeps
// the name the host passed, which may be relative to the host's folder, so it
// is made absolute: a relative path in the registry names nothing for others.
std::string modulePath()
{
    Dl_info info {};
    if (dladdr (reinterpret_cast<void*> (&modulePath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    char full[PATH_MAX];
    if (realpath (info.dli_fname, full) == nullptr)
        return {};
    return full;
}

std::string classKey()
{
    return std::string ("CLSID\\") + driver::driverClassIdText;
}
} // namespace

#define KALVOR_EXPORT extern "C" __attribute__ ((visibility ("default")))

KALVOR_EXPORT com::HRESULT DllGetClassObject (const com::CLSID* classId, const com::IID* iid, void** object)
{
    if (classId == nullptr || ! (*classId == driver::driverClassId))
        return com::CLASS_E_CLASSNOTAVAILABLE;
    if (object == nullptr)
        return com::E_POINTER;
    if (iid != nullptr && (*iid == com::IID_IUnknown || *iid == com::IID_IClassFactory))
    {
        *object = static_cast<com::IClassFactory*> (&BramoAsioFactory::instance);
        BramoAsioFactory::instance.AddRef();
        return com::S_OK;
    }
    *object = nullptr;
    return com::E_NOINTERFACE;
}

KALVOR_EXPORT com::HRESULT DllCanUnloadNow()
{
    return (driver::objectCount.load() != 0 || driver::serverLockCount.load() != 0) ? com::S_FALSE : com::S_OK;
}

KALVOR_EXPORT com::HRESULT DllRegisterServer()
{
    const auto path = modulePath();
    if (path.empty())
        return com::E_FAIL;

    const auto key = classKey();
    const auto inproc = key + "\\InprocServer32";

    if (! platform::Registry::setString (Hive::classesRoot, key, "", driver::driverName).empty()
        || ! platform::Registry::setString (Hive::classesRoot, inproc, "", path).empty()
        || ! platform::Registry::setString (Hive::classesRoot, inproc, "ThreadingModel", "Apartment").empty())
        return com::E_ACCESSDENIED;

    // The key of the driver's older name goes; a missing one is no failure, and
    // one that stays does not stop the registration.
    (void) platform::Registry::deleteTree (Hive::localMachine, driver::olderDriverKey);

    if (! platform::Registry::setString (Hive::localMachine, driver::driverKey, "CLSID", driver::driverClassIdText)
              .empty()
        || ! platform::Registry::setString (Hive::localMachine, driver::driverKey, "Description", driver::driverName)
                 .empty())
        return com::E_ACCESSDENIED;

    return com::S_OK;
}

KALVOR_EXPORT com::HRESULT DllUnregisterServer()
{
    // Removes what it can: each key goes on its own, whatever the others do.
    (void) platform::Registry::deleteTree (Hive::classesRoot, classKey());
    (void) platform::Registry::deleteTree (Hive::localMachine, driver::olderDriverKey);
    (void) platform::Registry::deleteTree (Hive::localMachine, driver::driverKey);
    return com::S_OK;
}
