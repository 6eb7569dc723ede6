#pragma once

#include <string>

// Build settings; a deployment passes its own with -D. Without a key the
// service's updates are off.
#ifndef KALVOR_UPDATE_BASE_URL
#define KALVOR_UPDATE_BASE_URL "https://guncelleme.kalvortessel.example/tessel/guncelleme/"
#endif
#ifndef KALVOR_UPDATE_PUBLIC_KEY
#define KALVOR_UPDATE_PUBLIC_KEY ""
#endif

namespace guncelleme
{

inline constexpr const char* UPDATE_BASE_URL = KALVOR_UPDATE_BASE_URL;
inline constexpr const char* UPDATE_PUBLIC_KEY = KALVOR_UPDATE_PUBLIC_KEY;
inline constexpr const char* INSTALLED_VERSION = "1.0.0";
inline constexpr const char* USER_AGENT = "KalvorTessel/1.0.0";

// The configuration file in the service's data folder that may replace the
// built-in values: {"adres": base URL, "anahtar": public key, "sertifika": CA file}.
inline constexpr const char* SETTINGS_FILE = "guncelleme.json";

struct UpdateSettings
{
    std::string baseUrl = UPDATE_BASE_URL;
    std::string publicKey = UPDATE_PUBLIC_KEY;
    std::string caFile; // empty: the system's authorities
};

// The built-in values with those of the configuration file (when it exists)
// laid over them. A file that cannot be used leaves the built-in values and
// gives its reason in error.
UpdateSettings load_update_settings (const std::string& dataFolder, std::string& error);

} // namespace guncelleme
