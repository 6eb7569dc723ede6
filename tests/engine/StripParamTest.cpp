/*
 * Checks the table that ties text keys to the fields of a Strip, and the two conversions built on
 * it: fields to a list of floats, and that list to JSON. The position in the table links them,
 * since findStripParam returns it, readStripParams fills its list by it and stripParamsToJson
 * names each value by it. Reordering the table therefore changes the meaning of every such list.
 * The last tests look at the strips of a new Engine and at the peak meters.
 */
#include "engine/Engine.h"
#include "engine/StripParam.h"

#include <gtest/gtest.h>

#include <thread>

using namespace bramo;

TEST (StripParams, TableHasThirtyEntriesInInterfaceOrderWithOneFieldEach)
{
    const char* keys[] = { "eq_acik",      "eq_bas_db",       "eq_bas_hz",        "eq_orta_db",   "eq_orta_hz",
                           "eq_orta_q",    "eq_tiz_db",       "eq_tiz_hz",        "lowcut_hz",    "gate_acik",
                           "gate_esik_db", "komp_acik",       "komp_esik_db",     "komp_oran",    "komp_kazanc_db",
                           "komp_atak_ms", "komp_birakma_ms", "lim_acik",         "lim_tavan_db", "lim_birakma_ms",
                           "dly_acik",     "dly_ms",          "dly_geri_besleme", "dly_ton_hz",   "dly_mix",
                           "rev_acik",     "rev_boyut",       "rev_sonum",        "rev_genislik", "rev_mix" };
    const auto& table = getStripParams();
    // The loop below indexes all thirty entries, so a shorter table has to end the test here.
    ASSERT_EQ (table.size(), 30u);
    int flags = 0;
    for (size_t i = 0; i < 30; ++i)
    {
        EXPECT_STREQ (table[i].key, keys[i]);
        // Exactly one of the two member pointers is set; comparing the two null checks fails when
        // both or neither are.
        EXPECT_NE (table[i].flagField == nullptr, table[i].valueField == nullptr) << keys[i];
        EXPECT_LT (table[i].minimum, table[i].maximum);
        flags += table[i].isFlag() ? 1 : 0;
        // Looking each key up again also shows that no key occurs twice, since one of the two
        // would get the other's position.
        EXPECT_EQ (findStripParam (keys[i]), (int) i);
    }
    EXPECT_EQ (flags, 6); // the six on/off switches: EQ, gate, compressor, limiter, delay, reverb
    EXPECT_EQ (findStripParam ("yok"), -1);
}

TEST (StripParams, EachKeyReachesItsNamedField)
{
    Strip s;
    s.eq_orta_q = 3.25f;
    s.dly_ton_hz = 1234.0f;
    s.lim_acik = 7; // any non-zero byte is on
    const auto values = readStripParams (s);
    // Use only keys that the table holds here: the -1 for an unknown key would turn into a huge
    // index through the cast.
    EXPECT_FLOAT_EQ (values[(size_t) findStripParam ("eq_orta_q")], 3.25f);
    EXPECT_FLOAT_EQ (values[(size_t) findStripParam ("dly_ton_hz")], 1234.0f);
    EXPECT_FLOAT_EQ (values[(size_t) findStripParam ("lim_acik")], 1.0f);
    EXPECT_FLOAT_EQ (values[(size_t) findStripParam ("eq_acik")], 1.0f); // default on
    EXPECT_FLOAT_EQ (values[(size_t) findStripParam ("rev_acik")], 0.0f);
}

TEST (StripParams, ConcurrentFirstUseSeesOneTable)
{
    const std::vector<StripParam>* a = nullptr;
    const std::vector<StripParam>* b = nullptr;
    // Each thread writes its own pointer, and the joins make both writes visible before they are
    // compared. Equal addresses mean one shared table, not two equal ones.
    std::thread t1 ([&] { a = &getStripParams(); });
    std::thread t2 ([&] { b = &getStripParams(); });
    t1.join();
    t2.join();
    EXPECT_EQ (a, b);
    EXPECT_EQ (a->size(), 30u);
}

TEST (StripParams, JsonRoundsToThreeDecimalsFromTheWidenedFloat)
{
    // Values are placed by table position, so the numbers below must follow the key order checked
    // in the first test.
    std::vector<float> values (30, 0.0f);
    values[0] = 0.3f;      // eq_acik
    // 1.23456 × 1000 = 1234.56, which rounds to 1235 and is written as 1.235.
    values[1] = 1.23456f;  // eq_bas_db
    values[24] = 99.9996f; // dly_mix
    values[9] = 0.5f;      // gate_acik: exactly one half is off
    auto obj = stripParamsToJson (values);
    EXPECT_FALSE ((bool) obj["eq_acik"]);
    EXPECT_TRUE (obj["eq_acik"].isBool());
    EXPECT_DOUBLE_EQ ((double) obj["eq_bas_db"], 1.235);
    EXPECT_DOUBLE_EQ ((double) obj["dly_mix"], 100.0);
    EXPECT_FALSE ((bool) obj["gate_acik"]);

    values[24] = 99.9995f; // its float lies just below 99.9995
    EXPECT_DOUBLE_EQ ((double) stripParamsToJson (values)["dly_mix"], 99.999);

    values[1] = -2.0005f; // halves away from zero, on the widened value
    // The expectation widens the same float instead of using a decimal literal, because the float
    // nearest to -2.0005 is not exactly on the half.
    EXPECT_DOUBLE_EQ ((double) stripParamsToJson (values)["eq_bas_db"],
                      std::round ((double) -2.0005f * 1000.0) / 1000.0);
}

TEST (StripParams, JsonTakesOnlyAsManyKeysAsBothSidesHave)
{
    EXPECT_EQ (stripParamsToJson ({}).getDynamicObject()->getProperties().size(), 0);
    // Kept in a named variable because props refers into the object that it owns.
    auto three = stripParamsToJson ({ 1.0f, 2.0f, 3.0f });
    const auto& props = three.getDynamicObject()->getProperties();
    ASSERT_EQ (props.size(), 3);
    EXPECT_EQ (props.getName (0).toString(), "eq_acik");
    EXPECT_EQ (props.getName (2).toString(), "eq_bas_hz");
    EXPECT_EQ (stripParamsToJson (std::vector<float> (31, 1.0f)).getDynamicObject()->getProperties().size(), 30);
}

TEST (StripRecords, FreshEngineHasDefaultsAndNoBus)
{
    Engine engine;
    for (auto& s : engine.strips)
    {
        EXPECT_EQ (s.busMask.load(), 0u);
        EXPECT_FLOAT_EQ (s.levelDb.load(), 0.0f);
        EXPECT_FLOAT_EQ (s.eq_orta_q.load(), 0.707f);
        EXPECT_FLOAT_EQ (s.dynamicsLevelDb.load(), -100.0f);
        EXPECT_FLOAT_EQ (s.gateGain.load(), 1.0f);
        EXPECT_EQ (s.eq_acik.load(), 1);
    }
}

TEST (StripRecords, HeldPeakIsReadOnceThenZero)
{
    Strip s;
    raisePeak (s.stripMeterLeft, 0.25f);
    raisePeak (s.stripMeterLeft, 0.5f);
    raisePeak (s.stripMeterLeft, 0.125f); // a smaller peak does not lower the held one
    // Taking the peak also resets it, so a second reader of the same meter would miss it.
    EXPECT_FLOAT_EQ (takePeak (s.stripMeterLeft), 0.5f);
    EXPECT_FLOAT_EQ (takePeak (s.stripMeterLeft), 0.0f);
}
