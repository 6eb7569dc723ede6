#include "guncelleme_ayar.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace guncelleme
{

UpdateSettings load_update_settings (const std::string& dataFolder, std::string& error)
{
    error.clear();
    UpdateSettings settings;
    const std::string path = dataFolder + "/" + SETTINGS_FILE;
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return settings;

    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json doc;
    try
    {
        doc = nlohmann::json::parse (text.str());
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

    UpdateSettings result = settings;
    for (auto [key, field] : { std::pair { "adres", &result.baseUrl },
                               std::pair { "anahtar", &result.publicKey },
                               std::pair { "sertifika", &result.caFile } })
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
    if (result.baseUrl.rfind ("https://", 0) != 0)
    {
        error = path + ": yalnızca https adresleri: " + result.baseUrl;
        return settings;
    }
    return result;
}

} // namespace guncelleme
