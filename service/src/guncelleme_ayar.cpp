/*
 * Lays the optional JSON settings file over the built-in server address and CA file as a whole or
 * not at all, so any error yields the unchanged defaults.
 */
#include "guncelleme_ayar.h"

#include "platform/SafeFiles.h"

#include <nlohmann/json.hpp>

namespace guncelleme
{

UpdateSettings load_update_settings (const std::string& dataFolder, std::string& error)
{
    error.clear();
    UpdateSettings settings;
    const std::string path = dataFolder + "/" + SETTINGS_FILE;
    std::string text;
    bool missing = false;
    if (auto e = platform::readTrustedFile (path, text, missing, false); ! e.empty())
    {
        error = e;
        return settings;
    }
    if (missing)
        return settings;

    nlohmann::json doc;
    try
    {
        doc = nlohmann::json::parse (text);
    }
    catch (const std::exception& e)
    {
        error = path + " okunamadı: " + e.what();
        return settings;
    }
    if (! doc.is_object())
    {
        error = path + " okunamadı: nesne değil";
        return settings;
    }

    // Fields go into a copy: a good "adres" beside a numeric "sertifika" must not leave half of
    // the file in force.
    UpdateSettings result = settings;
    for (auto [key, field] : { std::pair { "adres", &result.baseUrl }, std::pair { "sertifika", &result.caFile } })
    {
        if (! doc.contains (key))
            continue;
        if (! doc[key].is_string())
        {
            error = path + ": '" + key + "' metin değil";
            return settings;
        }
        *field = doc[key].get<std::string>();
    }
    // Tests the prefix only, in lower case, and also covers the built-in address when the file
    // gives none.
    if (result.baseUrl.rfind ("https://", 0) != 0)
    {
        error = path + ": yalnızca https adresleri: " + result.baseUrl;
        return settings;
    }
    return result;
}

} // namespace guncelleme
