#pragma once

#include <juce_core/juce_core.h>

namespace bramo::guncelleme
{

// The update service's reply to the update pipe.
struct Durum
{
    bool yanitVar = false;  // a reply came at all
    juce::String surum;     // the service's version
    juce::String asama;     // "bos", "denetleniyor", "guncel", "indiriliyor", "hazir", "kuruluyor", "hata", "kapali"
    juce::String yeni;      // the new version, empty when none
    juce::String notlar;
    juce::String hata;
    bool zorunlu = false;
    juce::int64 indirilen = 0;
    juce::int64 toplam = 0;

    // A new version is downloading, ready or being installed.
    bool isUpdateUnderway() const
    {
        return yeni.isNotEmpty() && (asama == "indiriliyor" || asama == "hazir" || asama == "kuruluyor");
    }
};

} // namespace bramo::guncelleme
