#pragma once

#include <string>

// The update server's address is a deployment setting passed with -D.
#ifndef KALVOR_UPDATE_BASE_URL
#define KALVOR_UPDATE_BASE_URL "https://guncelleme.kalvortessel.example/tessel/guncelleme/"
#endif

namespace guncelleme
{

inline constexpr const char* UPDATE_BASE_URL = KALVOR_UPDATE_BASE_URL;
// The Base64 update public key, taken at build time from genel_anahtar.txt;
// empty when the build had none, and then updates are off.
extern const char* const UPDATE_PUBLIC_KEY;
inline constexpr const char* INSTALLED_VERSION = "1.0.0";
inline constexpr const char* USER_AGENT = "KalvorTessel/1.0.0";

// The configuration file in the service's data folder that may replace the
// server's address and name a CA for it: {"adres": base URL, "sertifika": CA
// file}. The key is never read from it.
inline constexpr const char* SETTINGS_FILE = "guncelleme.json";

struct UpdateSettings
{
    std::string baseUrl = UPDATE_BASE_URL;
    std::string caFile; // empty: the system's authorities
};

// The built-in values with those of the configuration file (when it exists)
// laid over them. The file counts only when no one but root (or, for a service
// that does not run as root, its own user) can have written it: a plain file of
// that owner, with one name, not writable by group or others. A file that
// cannot be used leaves the built-in values and gives its reason in error.
UpdateSettings load_update_settings (const std::string& dataFolder, std::string& error);

} // namespace guncelleme
