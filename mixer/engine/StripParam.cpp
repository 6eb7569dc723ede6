/*
 * Maps string keys to the atomic effect fields of Strip through one fixed table of member
 * pointers, so values can be found, read and turned into JSON without naming each field. The
 * table's order ties the functions together: findStripParam returns a position in it,
 * readStripParams fills a vector in it, and stripParamsToJson pairs values with keys by it. Fields
 * are loaded one after another, so a vector read while another thread writes can mix older and
 * newer settings.
 */
#include "StripParam.h"

#include <cmath>
#include <cstring>

namespace bramo
{

float StripParam::read (const Strip& s) const noexcept
{
    // A null flagField sends the read to valueField unchecked, so a default-constructed StripParam
    // must not be read. A nonzero flag byte reads as exactly 1.0.
    if (flagField != nullptr)
        return (s.*flagField).load (std::memory_order_relaxed) != 0 ? 1.0f : 0.0f;
    return (s.*valueField).load (std::memory_order_relaxed);
}

const std::vector<StripParam>& getStripParams()
{
    // Built on the first call, which allocates; the language makes that thread-safe. Later calls
    // return the same table, so references and indices stay valid.
    static const std::vector<StripParam> table = [] {
        auto flag = [] (const char* k, std::atomic<std::uint8_t> Strip::*f) {
            return StripParam { k, f, nullptr, 0.0f, 1.0f };
        };
        auto value = [] (const char* k, std::atomic<float> Strip::*f, float lo, float hi) {
            return StripParam { k, nullptr, f, lo, hi };
        };

        // Moving or inserting a row shifts the indices after it. The ranges are only carried here:
        // read returns what the field holds, without clamping.
        return std::vector<StripParam> {
            flag ("eq_acik", &Strip::eq_acik),
            value ("eq_bas_db", &Strip::eq_bas_db, -12.0f, 12.0f),
            value ("eq_bas_hz", &Strip::eq_bas_hz, 30.0f, 500.0f),
            value ("eq_orta_db", &Strip::eq_orta_db, -12.0f, 12.0f),
            value ("eq_orta_hz", &Strip::eq_orta_hz, 150.0f, 8000.0f),
            value ("eq_orta_q", &Strip::eq_orta_q, 0.3f, 8.0f),
            value ("eq_tiz_db", &Strip::eq_tiz_db, -12.0f, 12.0f),
            value ("eq_tiz_hz", &Strip::eq_tiz_hz, 2000.0f, 18000.0f),
            value ("lowcut_hz", &Strip::lowcut_hz, 0.0f, 400.0f),
            flag ("gate_acik", &Strip::gate_acik),
            value ("gate_esik_db", &Strip::gate_esik_db, -80.0f, 0.0f),
            flag ("komp_acik", &Strip::komp_acik),
            value ("komp_esik_db", &Strip::komp_esik_db, -60.0f, 0.0f),
            value ("komp_oran", &Strip::komp_oran, 1.0f, 20.0f),
            value ("komp_kazanc_db", &Strip::komp_kazanc_db, 0.0f, 24.0f),
            value ("komp_atak_ms", &Strip::komp_atak_ms, 0.5f, 100.0f),
            value ("komp_birakma_ms", &Strip::komp_birakma_ms, 20.0f, 1000.0f),
            flag ("lim_acik", &Strip::lim_acik),
            value ("lim_tavan_db", &Strip::lim_tavan_db, -30.0f, 0.0f),
            value ("lim_birakma_ms", &Strip::lim_birakma_ms, 5.0f, 1000.0f),
            flag ("dly_acik", &Strip::dly_acik),
            value ("dly_ms", &Strip::dly_ms, 20.0f, 1500.0f),
            value ("dly_geri_besleme", &Strip::dly_geri_besleme, 0.0f, 90.0f),
            value ("dly_ton_hz", &Strip::dly_ton_hz, 1000.0f, 16000.0f),
            value ("dly_mix", &Strip::dly_mix, 0.0f, 100.0f),
            flag ("rev_acik", &Strip::rev_acik),
            value ("rev_boyut", &Strip::rev_boyut, 0.0f, 100.0f),
            value ("rev_sonum", &Strip::rev_sonum, 0.0f, 100.0f),
            value ("rev_genislik", &Strip::rev_genislik, 0.0f, 100.0f),
            value ("rev_mix", &Strip::rev_mix, 0.0f, 100.0f),
        };
    }();
    return table;
}

int findStripParam (const char* key)
{
    // Tested first because strcmp must not be given null.
    if (key == nullptr)
        return -1;
    const auto& table = getStripParams();
    for (size_t i = 0; i < table.size(); ++i)
        if (std::strcmp (table[i].key, key) == 0)
            return (int) i;
    return -1;
}

std::vector<float> readStripParams (const Strip& s)
{
    const auto& table = getStripParams();
    std::vector<float> values;
    values.reserve (table.size());
    for (const auto& p : table)
        values.push_back (p.read (s));
    return values;
}

juce::var stripParamsToJson (const std::vector<float>& values)
{
    const auto& table = getStripParams();
    auto* obj = new juce::DynamicObject();
    // The var takes shared ownership of the new object at once, so it is freed with its last
    // holder.
    juce::var result (obj);
    // A shorter vector yields only the leading keys, and values beyond the table are ignored.
    const size_t n = std::min (table.size(), values.size());
    for (size_t i = 0; i < n; ++i)
    {
        // Numbers are widened to double before rounding, which drops the float's tail: 0.707f
        // becomes about 707.00000 after scaling, rounds to 707 and is written as 0.707.
        if (table[i].isFlag())
            obj->setProperty (table[i].key, values[i] > 0.5f);
        else
            obj->setProperty (table[i].key, std::round ((double) values[i] * 1000.0) / 1000.0);
    }
    return result;
}

} // namespace bramo
