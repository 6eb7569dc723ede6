#pragma once

#include <juce_core/juce_core.h>

namespace bramo::guncelleme
{

// The stage words of the service's status reply (compared exactly).
namespace Stage
{
inline constexpr const char* bos = "bos";
inline constexpr const char* denetleniyor = "denetleniyor";
inline constexpr const char* guncel = "guncel";
inline constexpr const char* indiriliyor = "indiriliyor";
inline constexpr const char* hazir = "hazir";
inline constexpr const char* kuruluyor = "kuruluyor";
inline constexpr const char* hata = "hata";
} // namespace Stage

// The update service's reply to the update pipe.
struct Durum
{
    bool yanitAlindi = false; // a non-empty reply came
    juce::String surum;       // the service's version
    juce::String asama;       // the stage word
    juce::String yeni;        // the new version, empty when none
    juce::String notlar;
    juce::String hata;
    bool zorunlu = false;
    juce::int64 boyut = 0;
    juce::int64 indirilen = 0;

    // A new version is downloading, ready or being installed.
    bool isUpdateUnderway() const
    {
        return yeni.isNotEmpty() && (asama == Stage::indiriliyor || asama == Stage::hazir || asama == Stage::kuruluyor);
    }
};

} // namespace bramo::guncelleme
