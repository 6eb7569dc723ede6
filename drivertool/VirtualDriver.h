#pragma once

#include <string>

namespace bramo::surucu
{

// "kur": 0 installed, 1 installed and a restart is needed, 2 INF missing,
// 4 node not created, 5 driver not installed.
int installDriver (const std::wstring& infPath, const std::wstring& deviceName);

// Returns the number of nodes with the driver's hardware id.
int setDeviceFriendlyName (const std::wstring& deviceName);
int removeDevices (int& removed);
int removeDriverPackages();
int restartDevices (int& restarted);

int printStatus();
bool isTestSigningOn();
int restartUsbipController();

} // namespace bramo::surucu
