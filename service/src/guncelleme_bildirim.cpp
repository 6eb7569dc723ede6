/*
 * Turns a fetched manifest body into a Manifest once its Ed25519 signature holds for the given
 * key. The body passes text checks, strict JSON parsing and field type checks, then the signature,
 * and last the value rules. What is signed is not the received bytes but a text rebuilt from the
 * parsed fields, so spacing and key order in the JSON do not matter. Failures come back as text,
 * and the caller's manifest is written only on success.
 */
#include "guncelleme_bildirim.h"

#include "guncelleme_ayar.h"
#include "protocol/UpdatePipeProtocol.h"

#include <nlohmann/json.hpp>
#include <set>
#include <sodium.h>
#include <stdexcept>
#include <vector>

namespace guncelleme
{

namespace
{
bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string trim (std::string_view s)
{
    size_t a = 0, b = s.size();
    while (a < b && isSpace (s[a]))
        ++a;
    while (b > a && isSpace (s[b - 1]))
        --b;
    return std::string (s.substr (a, b - a));
}

bool initSodium()
{
    // sodium_init gives 1 when the library was already initialised, so only a negative result is
    // failure.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Standard Base64 with padding, the whole text; nullopt when it does not decode.
std::optional<std::vector<unsigned char>> decodeBase64 (const std::string& text)
{
    if (! initSodium())
        return std::nullopt;
    std::vector<unsigned char> out (text.size() + 1);
    size_t length = 0;
    const char* end = nullptr;
    // With an end pointer given, decoding may stop early at a foreign character and still succeed;
    // comparing the end with the text's end catches such a tail.
    if (sodium_base642bin (out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                           sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    out.resize (length);
    return out;
}

// The name is later joined to the update folder, so no separator may occur in it. Five characters
// are the least, as in "a.exe"; the ending may be in capitals.
bool validFileName (const std::string& name)
{
    if (name.size() < 5 || name.size() > 120 || name[0] == '.' || name.find ("..") != std::string::npos)
        return false;
    std::string tail = name.substr (name.size() - 4);
    for (auto& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    if (tail != ".exe")
        return false;
    for (char c : name)
    {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
                        || c == '_' || c == '-';
        if (! ok)
            return false;
    }
    return true;
}

// Derives from std::runtime_error so that the reader's general catch reports it like any syntax
// error.
struct DuplicateKey : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The JSON library would quietly accept a repeated key. One set of names per open object finds
// repeats at the same level: {"a":1,"a":2} throws, {"a":{"a":1}} passes.
nlohmann::json parseStrict (const std::string& body)
{
    std::vector<std::set<std::string>> keys;
    nlohmann::json::parser_callback_t cb = [&keys] (int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        if (event == E::object_start)
            keys.emplace_back();
        else if (event == E::object_end && ! keys.empty())
            keys.pop_back();
        else if (event == E::key && ! keys.empty())
        {
            auto key = parsed.get<std::string>();
            if (! keys.back().insert (key).second)
                throw DuplicateKey ("yinelenen anahtar: " + key);
        }
        return true;
    };
    return nlohmann::json::parse (body, cb);
}

std::string missing (const char* key)
{
    return std::string ("'") + key + "' alanı yok";
}
} // namespace

std::optional<Version> parse_version (std::string_view text)
{
    Version v {};
    size_t part = 0, digits = 0;
    uint32_t value = 0;
    for (size_t i = 0; i <= text.size(); ++i)
    {
        // The end of the text closes a part just as a dot does: "1.20.3" gives 1, 20 and 3, while
        // "1..3" fails on a part without digits.
        if (i == text.size() || text[i] == '.')
        {
            // The part count is tested before the store, so a fourth part cannot write past the
            // array.
            if (digits == 0 || part >= 3)
                return std::nullopt;
            v[part++] = value;
            value = 0;
            digits = 0;
            continue;
        }
        const char c = text[i];
        // Six digits reach at most 999999, so the value cannot overflow.
        if (c < '0' || c > '9' || ++digits > 6)
            return std::nullopt;
        value = value * 10 + (uint32_t) (c - '0');
    }
    if (part != 3)
        return std::nullopt;
    return v;
}

// Has to match the signer's text byte for byte: a changed order, name or line break here makes
// every existing signature fail.
std::string canonical_manifest_text (const Manifest& m)
{
    return "kalvor-tessel-paket\nbicim=" + std::to_string (MANIFEST_FORMAT) + "\nsurum=" + m.surum
           + "\ndosya=" + m.dosya + "\nboyut=" + std::to_string (m.boyut) + "\nsha256=" + m.sha256 + "\nzorunlu="
           + (m.zorunlu ? "1" : "0") + "\ntarih=" + m.tarih + "\nnotlar=" + escape_field_value (m.notlar);
}

std::string validate_manifest (const Manifest& m)
{
    if (! parse_version (m.surum))
        return "geçersiz sürüm: " + m.surum;
    if (! validFileName (m.dosya))
        return "geçersiz dosya adı: " + m.dosya;
    if (m.boyut == 0 || m.boyut > MAX_INSTALLER_SIZE)
        return "geçersiz boyut: " + std::to_string (m.boyut);
    // Capital hex digits are refused, so a hash has one spelling and can be compared as text.
    bool hexOk = m.sha256.size() == 64;
    for (char c : m.sha256)
        hexOk = hexOk && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (! hexOk)
        return "geçersiz sha256";
    // A line break here would look like a further line in the signed text.
    if (m.tarih.find ('\n') != std::string::npos)
        return "geçersiz tarih";
    return {};
}

std::optional<PublicKey> load_update_public_key (const std::string& keyText)
{
    auto bytes = decodeBase64 (trim (keyText));
    // The right length is not enough: bytes that are no valid curve point are refused as well.
    // start_updater then leaves updates off.
    if (! bytes || bytes->size() != 32 || crypto_core_ed25519_is_valid_point (bytes->data()) != 1)
        return std::nullopt;
    PublicKey key {};
    std::copy (bytes->begin(), bytes->end(), key.begin());
    return key;
}

std::optional<PublicKey> load_update_public_key()
{
    return load_update_public_key (UPDATE_PUBLIC_KEY);
}

bool is_valid_utf8 (std::string_view s)
{
    size_t i = 0;
    while (i < s.size())
    {
        const auto c = (unsigned char) s[i];
        size_t n = 0;
        uint32_t cp = 0;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        // C0 and C1 could only begin overlong forms, and F5 upwards would exceed U+10FFFF, so none
        // of them is a lead byte.
        if (c >= 0xC2 && c <= 0xDF)
            n = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            n = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            n = 3, cp = c & 0x07;
        else
            return false;
        for (size_t k = 1; k <= n; ++k)
        {
            if (i + k >= s.size())
                return false;
            const auto d = (unsigned char) s[i + k];
            if ((d & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
            cp = (cp << 6) | (d & 0x3F);
        }
        // Refuses overlong forms, such as E0 80 AF for 0x2F, as well as surrogates and values
        // above the Unicode range.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::string read_signed_manifest (const std::string& body, const PublicKey& key, Manifest& manifest)
{
    if (! is_valid_utf8 (body))
        return "yanıt UTF-8 değil";
    {
        // A web page in place of the manifest gets its own message instead of a JSON syntax error.
        size_t i = 0;
        while (i < body.size() && isSpace (body[i]))
            ++i;
        if (i < body.size() && body[i] == '<')
            return "sunucuda paket.json yok (ana sayfa döndü)";
    }

    // The JSON reader would skip a byte-order mark; a manifest must not carry one.
    if (body.rfind ("\xEF\xBB\xBF", 0) == 0)
        return "bildirim okunamadı: bayt sırası işareti (BOM) beklenmiyor";

    nlohmann::json doc;
    try
    {
        doc = parseStrict (body);
    }
    catch (const std::exception& e)
    {
        return std::string ("bildirim okunamadı: ") + e.what();
    }
    if (! doc.is_object())
        return "bildirim nesne değil";

    Manifest m;
    // Negative and fractional numbers are not unsigned in the parsed document, so the conversion
    // below cannot wrap or round.
    if (! doc.contains ("bicim") || ! doc["bicim"].is_number_unsigned())
        return missing ("bicim");
    if (const auto format = doc["bicim"].get<uint64_t>(); format != MANIFEST_FORMAT)
        return "bildirim biçimi " + std::to_string (format) + "; bu sürüm " + std::to_string (MANIFEST_FORMAT)
               + " bekliyor";

    auto readString = [&doc] (const char* field, std::string& into) -> bool {
        if (! doc.contains (field) || ! doc[field].is_string())
            return false;
        into = doc[field].get<std::string>();
        return true;
    };
    if (! readString ("surum", m.surum))
        return missing ("surum");
    if (! readString ("dosya", m.dosya))
        return missing ("dosya");
    if (! doc.contains ("boyut") || ! doc["boyut"].is_number_unsigned())
        return missing ("boyut");
    m.boyut = doc["boyut"].get<uint64_t>();
    if (! readString ("sha256", m.sha256))
        return missing ("sha256");
    // Optional: an absent or non-boolean value counts as false, and the signed text then carries
    // 0.
    m.zorunlu = doc.contains ("zorunlu") && doc["zorunlu"].is_boolean() && doc["zorunlu"].get<bool>();
    if (! readString ("tarih", m.tarih))
        return missing ("tarih");
    // Absent notes count as empty, and are signed as such.
    if (! readString ("notlar", m.notlar))
        m.notlar.clear();
    std::string signatureText;
    if (! readString ("imza", signatureText))
        return missing ("imza");

    auto signature = decodeBase64 (trim (signatureText));
    if (! signature)
        return "imza çözülemedi";
    // Verification reads exactly this many bytes, so the length must be settled first.
    if (signature->size() != crypto_sign_BYTES)
        return "imza boyu yanlış";

    const auto signedText = canonical_manifest_text (m);
    if (crypto_sign_verify_detached (signature->data(), (const unsigned char*) signedText.data(), signedText.size(),
                                     key.data())
        != 0)
        return "İMZA TUTMUYOR";

    // Comes after the signature, so a value error here concerns a manifest the key's holder did
    // sign.
    if (auto error = validate_manifest (m); ! error.empty())
        return error;
    manifest = std::move (m);
    return {};
}

} // namespace guncelleme
