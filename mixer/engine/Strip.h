#pragma once

#include <atomic>
#include <cstdint>

namespace bramo
{

// One input channel's record. The UI side stores whole fields with atomic
// exchanges; the audio callback reads them once per chunk and writes the meters.
// Each field is its own atomic so the callback never sees a torn value.
struct Strip
{
    std::atomic<float> levelDb { 0.0f };
    std::atomic<float> balance { 0.0f };
    std::atomic<float> eq_bas_db { 0.0f };
    std::atomic<float> eq_orta_db { 0.0f };
    std::atomic<float> eq_tiz_db { 0.0f };
    std::atomic<float> eq_bas_hz { 100.0f };
    std::atomic<float> eq_orta_hz { 1000.0f };
    std::atomic<float> eq_tiz_hz { 10000.0f };
    std::atomic<float> eq_orta_q { 0.707f };
    std::atomic<float> lowcut_hz { 0.0f };
    std::atomic<float> gate_esik_db { -80.0f };
    std::atomic<float> komp_esik_db { -18.0f };
    std::atomic<float> komp_oran { 1.0f };
    std::atomic<float> komp_kazanc_db { 0.0f };
    std::atomic<float> komp_atak_ms { 10.0f };
    std::atomic<float> komp_birakma_ms { 150.0f };
    std::atomic<std::uint8_t> eq_acik { 1 };
    std::atomic<std::uint8_t> gate_acik { 0 };
    std::atomic<std::uint8_t> komp_acik { 0 };
    std::atomic<std::uint8_t> rev_acik { 0 };
    std::atomic<std::uint8_t> dly_acik { 0 };
    std::atomic<float> rev_boyut { 50.0f };
    std::atomic<float> rev_sonum { 50.0f };
    std::atomic<float> rev_genislik { 100.0f };
    std::atomic<float> rev_mix { 25.0f };
    std::atomic<float> dly_ms { 350.0f };
    std::atomic<float> dly_geri_besleme { 35.0f };
    std::atomic<float> dly_ton_hz { 6000.0f };
    std::atomic<float> dly_mix { 25.0f };
    std::atomic<std::uint8_t> lim_acik { 0 };
    std::atomic<float> lim_tavan_db { -1.0f };
    std::atomic<float> lim_birakma_ms { 80.0f };
    std::atomic<float> limiterReductionDb { 0.0f };
    std::atomic<std::uint8_t> fxBypass { 0 };
    std::atomic<std::uint8_t> mute { 0 };
    std::atomic<std::uint8_t> solo { 0 };
    std::atomic<std::uint8_t> mono { 0 };
    std::atomic<std::uint8_t> sendToLink { 0 };
    std::atomic<std::uint8_t> listen { 0 };
    std::atomic<std::int32_t> inputMode { 0 };
    std::atomic<std::uint32_t> busMask { 0 };
    std::atomic<float> stripMeterLeft { 0.0f };
    std::atomic<float> stripMeterRight { 0.0f };
    std::atomic<float> compReductionDb { 0.0f };
    std::atomic<float> topMeterPeak { 0.0f };
    std::atomic<float> preFxPeak { 0.0f };
    std::atomic<float> postFxPeak { 0.0f };
    std::atomic<float> dynamicsLevelDb { -100.0f };
    std::atomic<float> gateGain { 1.0f };
    std::atomic<float> ledPeak { 0.0f };
};

static_assert (std::atomic<float>::is_always_lock_free);
static_assert (std::atomic<std::uint8_t>::is_always_lock_free);
static_assert (std::atomic<std::uint32_t>::is_always_lock_free);

// The writer side of a held peak: a plain load, compare and store (not a
// read-modify-write), so the audio thread never loops on contention.
inline void raisePeak (std::atomic<float>& field, float peak) noexcept
{
    if (peak > field.load (std::memory_order_relaxed))
        field.store (peak, std::memory_order_relaxed);
}

// The reader side of a held peak: take it and clear it in one exchange.
inline float takePeak (std::atomic<float>& field) noexcept
{
    return field.exchange (0.0f, std::memory_order_relaxed);
}

} // namespace bramo
