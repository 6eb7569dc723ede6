/*
 * Checks how a signed JSON update manifest is accepted or refused, and how version numbers and
 * public keys are parsed. The manifest tests build a JSON body, usually from one valid object with
 * a change applied, sign it with the fixture's signer and hand the serialized text to
 * read_signed_manifest with the matching public key. An empty string from that call means
 * accepted; otherwise the returned error text is compared. The fields to be signed are collected
 * by the tests themselves, so signer and reader must agree on the form of each value.
 */
#include "TestSupport.h"

#include "guncelleme_bildirim.h"

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace updatertest;
using guncelleme::Manifest;
using Json = nlohmann::json;

namespace
{
// Baseline that the reader accepts once it is signed. The error cases change one field of it, so
// an error can be traced to that change alone.
Json goodManifest()
{
    return Json { { "bicim", 1 },
                  { "surum", "1.2.0" },
                  { "dosya", "kurulum-1.2.0.exe" },
                  { "boyut", 1000 },
                  { "sha256", std::string (64, 'a') },
                  { "zorunlu", true },
                  { "tarih", "2026-12-01" },
                  { "notlar", "Yeni sürüm" } };
}

// The fields as the outside signer writes them into the signed text.
std::map<std::string, std::string> signerFields (const Json& j)
{
    std::map<std::string, std::string> f;
    // A string is taken without JSON quotes, while a number is dumped: 1000 becomes the text 1000.
    // The contains test has to come first, because operator[] on a const json object must not be
    // given a missing key.
    for (const char* key : { "surum", "dosya", "boyut", "sha256", "tarih", "notlar" })
        if (j.contains (key))
            f[key] = j[key].is_string() ? j[key].get<std::string>() : j[key].dump();
    // The flag is always written, even when the key is absent: only a JSON true signs as "1". A
    // missing zorunlu therefore signs as "0", the same as an explicit false.
    f["zorunlu"] = (j.contains ("zorunlu") && j["zorunlu"] == true) ? "1" : "0";
    return f;
}

struct ManifestFixture : ::testing::Test
{
    // Members are initialised in declaration order. The signer needs the folder's path and the key
    // needs the signer's public key, so these three must stay in this order.
    TempDir dir;
    Signer signer { dir.path };
    guncelleme::PublicKey key = *guncelleme::load_update_public_key (signer.publicKey);

    // Takes the object by value, so the added signature doesn't reach the caller's copy. The
    // signature itself is not among the signed fields and can therefore be added last.
    std::string signedBody (Json j)
    {
        // A case that supplies its own imza keeps it. contains is also true for a null value, so
        // the "imza null" case really sends null and isn't signed over.
        if (! j.contains ("imza"))
            j["imza"] = signer.sign (signedText (signerFields (j)));
        return j.dump();
    }

    std::string read (const std::string& body, Manifest& m) { return guncelleme::read_signed_manifest (body, key, m); }
};

struct FieldCase
{
    const char* name;
    // Runs before signing, so the signature covers the changed value and a value error isn't
    // hidden behind a signature error.
    std::function<void (Json&)> change;
    std::string error;
};
} // namespace

TEST_F (ManifestFixture, EachBrokenFieldRuleGivesItsError)
{
    // A value of the wrong type gives the same error as a missing key: bicim -1 counts as absent,
    // while 2 gets as far as the format comparison. The limits are tested one step outside:
    // 536870913 is one byte over 512 MiB, and 117 letters plus ".exe" make a name of 121
    // characters, which is too long.
    const std::vector<FieldCase> cases {
        { "bicim missing", [] (Json& j) { j.erase ("bicim"); }, "'bicim' alanı yok" },
        { "bicim float", [] (Json& j) { j["bicim"] = 1.0; }, "'bicim' alanı yok" },
        { "bicim text", [] (Json& j) { j["bicim"] = "1"; }, "'bicim' alanı yok" },
        { "bicim negative", [] (Json& j) { j["bicim"] = -1; }, "'bicim' alanı yok" },
        { "bicim 2", [] (Json& j) { j["bicim"] = 2; }, "bildirim biçimi 2; bu sürüm 1 bekliyor" },
        { "surum missing", [] (Json& j) { j.erase ("surum"); }, "'surum' alanı yok" },
        { "surum number", [] (Json& j) { j["surum"] = 1; }, "'surum' alanı yok" },
        { "dosya missing", [] (Json& j) { j.erase ("dosya"); }, "'dosya' alanı yok" },
        { "boyut negative", [] (Json& j) { j["boyut"] = -5; }, "'boyut' alanı yok" },
        { "boyut text", [] (Json& j) { j["boyut"] = "1000"; }, "'boyut' alanı yok" },
        { "boyut fraction", [] (Json& j) { j["boyut"] = 1.5; }, "'boyut' alanı yok" },
        { "sha256 missing", [] (Json& j) { j.erase ("sha256"); }, "'sha256' alanı yok" },
        { "tarih missing", [] (Json& j) { j.erase ("tarih"); }, "'tarih' alanı yok" },
        { "imza null", [] (Json& j) { j["imza"] = nullptr; }, "'imza' alanı yok" },
        { "imza number", [] (Json& j) { j["imza"] = 5; }, "'imza' alanı yok" },
        { "imza not Base64", [] (Json& j) { j["imza"] = "!!bu imza değil!!"; }, "imza çözülemedi" },
        { "imza short", [] (Json& j) { j["imza"] = base64 (std::string (63, 'x')); }, "imza boyu yanlış" },
        // These are signed correctly; the value rules come after the signature.
        { "surum two parts", [] (Json& j) { j["surum"] = "1.0"; }, "geçersiz sürüm: 1.0" },
        { "surum four parts", [] (Json& j) { j["surum"] = "1.0.0.1"; }, "geçersiz sürüm: 1.0.0.1" },
        { "surum prefix", [] (Json& j) { j["surum"] = "v1.2.0"; }, "geçersiz sürüm: v1.2.0" },
        { "dosya leaves folder", [] (Json& j) { j["dosya"] = "../x.exe"; }, "geçersiz dosya adı: ../x.exe" },
        { "dosya other type", [] (Json& j) { j["dosya"] = "kurulum.msi"; }, "geçersiz dosya adı: kurulum.msi" },
        { "dosya hidden", [] (Json& j) { j["dosya"] = ".kurulum.exe"; }, "geçersiz dosya adı: .kurulum.exe" },
        { "dosya blank", [] (Json& j) { j["dosya"] = "kur ulum.exe"; }, "geçersiz dosya adı: kur ulum.exe" },
        { "dosya slash", [] (Json& j) { j["dosya"] = "a/kurulum.exe"; }, "geçersiz dosya adı: a/kurulum.exe" },
        { "dosya too short", [] (Json& j) { j["dosya"] = ".exe"; }, "geçersiz dosya adı: .exe" },
        { "dosya too long", [] (Json& j) { j["dosya"] = std::string (117, 'k') + ".exe"; },
          "geçersiz dosya adı: " + std::string (117, 'k') + ".exe" },
        { "boyut zero", [] (Json& j) { j["boyut"] = 0; }, "geçersiz boyut: 0" },
        { "boyut over 512 MiB", [] (Json& j) { j["boyut"] = 536870913; }, "geçersiz boyut: 536870913" },
        { "sha256 capitals", [] (Json& j) { j["sha256"] = std::string (64, 'A'); }, "geçersiz sha256" },
        { "sha256 short", [] (Json& j) { j["sha256"] = std::string (63, 'a'); }, "geçersiz sha256" },
        { "tarih line feed", [] (Json& j) { j["tarih"] = "2026\n12"; }, "geçersiz tarih" },
    };
    for (const auto& c : cases)
    {
        // A fresh object for each case keeps one change from leaking into the next.
        auto j = goodManifest();
        c.change (j);
        Manifest m;
        EXPECT_EQ (read (signedBody (j), m), c.error) << c.name;
    }
}

TEST_F (ManifestFixture, AcceptsLimitsAndDefaults)
{
    auto j = goodManifest();
    // Exactly 512 * 1024 * 1024, the largest size accepted; one byte more is refused in the table
    // above.
    j["boyut"] = 536870912;
    j["dosya"] = "KURULUM_1-2.EXE";
    // With the key gone, signerFields signs "0". The reader must put the same default into the
    // text it verifies, or the signature would fail.
    j.erase ("zorunlu");
    j.erase ("notlar");
    j["baska"] = { 1, 2 }; // unknown keys are ignored
    Manifest m;
    ASSERT_EQ (read (signedBody (j), m), "");
    EXPECT_EQ (m.boyut, 536870912u);
    EXPECT_EQ (m.dosya, "KURULUM_1-2.EXE");
    EXPECT_FALSE (m.zorunlu);
    EXPECT_EQ (m.notlar, "");
    EXPECT_EQ (m.surum, "1.2.0");
}

TEST_F (ManifestFixture, SignatureMustCoverTheFieldsAsSent)
{
    Manifest m;
    {
        // Both dates are acceptable values, so only the signature check can refuse this body.
        auto j = goodManifest();
        j["imza"] = signer.sign (signedText (signerFields (j)));
        j["tarih"] = "2026-12-02"; // changed after signing
        EXPECT_EQ (read (j.dump(), m), "İMZA TUTMUYOR");
    }
    {
        auto j = goodManifest();
        j["zorunlu"] = false; // signed as mandatory, sent as not
        auto fields = signerFields (j);
        fields["zorunlu"] = "1";
        j["imza"] = signer.sign (signedText (fields));
        EXPECT_EQ (read (j.dump(), m), "İMZA TUTMUYOR");
    }
    {
        // A second signer makes a well-formed signature, but the reader is given the fixture's
        // key, so it must not verify.
        TempDir other;
        Signer stranger (other.path);
        auto j = goodManifest();
        j["imza"] = stranger.sign (signedText (signerFields (j)));
        EXPECT_EQ (read (j.dump(), m), "İMZA TUTMUYOR");
    }
    {
        auto j = goodManifest();
        j["imza"] = "  " + signer.sign (signedText (signerFields (j))) + "\n"; // blanks around are fine
        EXPECT_EQ (read (j.dump(), m), "");
    }
}

TEST_F (ManifestFixture, NotesAreSignedInTheirEscapedForm)
{
    auto j = goodManifest();
    j["notlar"] = "a\\b\r\nc";
    auto fields = signerFields (j);

    // The signed form doubles the backslash, drops the carriage return and writes the line feed as
    // a backslash and an n. The six characters of the notes become seven, all on one line.
    fields["notlar"] = "a\\\\b\\nc";
    j["imza"] = signer.sign (signedText (fields));
    Manifest m;
    ASSERT_EQ (read (j.dump(), m), "");
    // Escaping applies to the signed text only; the manifest keeps the notes as sent, carriage
    // return included.
    EXPECT_EQ (m.notlar, "a\\b\r\nc");

    fields["notlar"] = "a\\\\b\r\\nc"; // a signer that kept the carriage return
    j["imza"] = signer.sign (signedText (fields));
    EXPECT_EQ (read (j.dump(), m), "İMZA TUTMUYOR");
}

TEST_F (ManifestFixture, BodiesThatAreNoManifest)
{
    const std::string good = signedBody (goodManifest());
    // Only the start of each error is listed, since parser details may follow it. In the UTF-8
    // case, C3 opens a two-byte sequence but 28 is no continuation byte. The body with a repeated
    // surum must fail in parsing instead of one of the two values winning.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "\xEF\xBB\xBF" + good, "bildirim okunamadı: " },
        { "  \n<html><body>Ana sayfa</body></html>", "sunucuda paket.json yok (ana sayfa döndü)" },
        { "{\"surum\": \"\xC3\x28\"}", "yanıt UTF-8 değil" },
        { "[1, 2]", "bildirim nesne değil" },
        { good + " x", "bildirim okunamadı: " },
        { "{\"surum\": \"1.0.0\", \"surum\": \"9.0.0\"}", "bildirim okunamadı: " },
        { "", "bildirim okunamadı: " },
    };
    for (const auto& [body, prefix] : cases)
    {
        Manifest m;
        const auto error = read (body, m);
        EXPECT_EQ (error.substr (0, prefix.size()), prefix) << body;
        EXPECT_FALSE (error.empty()) << body;
    }
    Manifest m;
    EXPECT_EQ (read (good + " \n\t", m), "") << "white space may follow the object";
}

TEST_F (ManifestFixture, DuplicateKeyIsNamed)
{
    Manifest m;
    // bicim and surum are both present and well formed, so an error about a missing field would
    // name another key. Finding surum shows that the repetition was noticed.
    const auto error = read ("{\"bicim\": 1, \"surum\": \"1.0.0\", \"surum\": \"9.0.0\"}", m);
    EXPECT_NE (error.find ("surum"), std::string::npos) << error;
}

TEST (UpdateVersion, ParsesThreeNumericParts)
{
    // Parts are compared as numbers, so 01.0.0 equals 1.0.0. Six digits in a part are accepted and
    // seven are not; blanks, suffixes and empty parts give no version.
    const std::vector<std::pair<std::string, std::optional<guncelleme::Version>>> cases {
        { "1.0.0", guncelleme::Version { 1, 0, 0 } },
        { "01.0.0", guncelleme::Version { 1, 0, 0 } },
        { "999999.0.12", guncelleme::Version { 999999, 0, 12 } },
        { "1.0", std::nullopt },
        { "1.0.0.1", std::nullopt },
        { "v1.0.0", std::nullopt },
        { "1.0.0-beta", std::nullopt },
        { "1..0", std::nullopt },
        { "1.0.", std::nullopt },
        { "1234567.0.0", std::nullopt },
        { " 1.0.0", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (guncelleme::parse_version (text), expected) << text;

    // Ordering goes from the first part to the last: 0.99.99 is below 1.0.0 despite its larger
    // later parts. An equal version must not count as newer, hence the less-or-equal check.
    const auto installed = *guncelleme::parse_version ("1.0.0");
    for (const char* newer : { "1.0.1", "1.1.0", "2.0.0" })
        EXPECT_GT (*guncelleme::parse_version (newer), installed) << newer;
    for (const char* notNewer : { "1.0.0", "0.9.9", "0.99.99" })
        EXPECT_LE (*guncelleme::parse_version (notNewer), installed) << notNewer;
}

TEST (UpdatePublicKey, OnlyAWholeValidKeyLoads)
{
    TempDir dir;
    Signer signer (dir.path);
    EXPECT_TRUE (guncelleme::load_update_public_key (signer.publicKey));
    EXPECT_TRUE (guncelleme::load_update_public_key (signer.publicKey + "\n"));
    EXPECT_FALSE (guncelleme::load_update_public_key (""));
    // Valid Base64, but it decodes to 31 bytes, so the length check has to refuse it.
    EXPECT_FALSE (guncelleme::load_update_public_key (base64 (std::string (31, 'k'))));
    EXPECT_FALSE (guncelleme::load_update_public_key (signer.publicKey.substr (0, 43)));
    EXPECT_FALSE (guncelleme::load_update_public_key ("bu bir anahtar değil"));
}
