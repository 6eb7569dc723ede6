#include "ui/pages/effects/FxPage.h"
#include "ui/widgets/ShownKey.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "engine/StripParam.h"
#include "ui/content/Content.h"
#include "ui/content/ContentParts.h"
#include "ui/widgets/Palette.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
enum TextKind
{
    lowCutText,
    frequencyText,
    signedGainText,
    qText,
    gateText,
    wholeDbText,
    ratioText,
    makeupText,
    shortTimeText,
    wholeMsText,
    percentText,
    ceilingText
};

struct ParamSpec
{
    const char* id;
    const char* label;
    int section;
    float minimum, maximum, defaultValue;
    bool logarithmic;
    const char* tooltip;
    TextKind text;
};

// The knobs in parameter order.
const ParamSpec paramSpecs[FxPage::numKnobs] = {
    { "lowcut_hz", "FREKANS", 1, 19, 400, 19, true,
      "Low cut: bu frekansın altını keser (uğultu, masa titreşimi). En sola = kapalı.", lowCutText },
    { "eq_bas_hz", "FREKANS", 2, 30, 500, 100, true, nullptr, frequencyText },
    { "eq_bas_db", "KAZANÇ", 2, -12, 12, 0, false, nullptr, signedGainText },
    { "eq_orta_hz", "FREKANS", 3, 150, 8000, 1000, true, nullptr, frequencyText },
    { "eq_orta_db", "KAZANÇ", 3, -12, 12, 0, false, nullptr, signedGainText },
    { "eq_orta_q", "GENİŞLİK", 3, 0.3f, 8, 0.707f, true, "Orta bandın genişliği (Q). Küçük = geniş, büyük = dar.",
      qText },
    { "eq_tiz_hz", "FREKANS", 4, 2000, 18000, 10000, true, nullptr, frequencyText },
    { "eq_tiz_db", "KAZANÇ", 4, -12, 12, 0, false, nullptr, signedGainText },
    { "gate_esik_db", "EŞİK", 0, -80, 0, -50, false, "Bu seviyenin altındaki sesler susturulur. En sola = kapalı.",
      gateText },
    { "komp_esik_db", "EŞİK", 0, -60, 0, -18, false, "Ses bu seviyeyi geçince kompresör kısmaya başlar.", wholeDbText },
    { "komp_oran", "ORAN", 0, 1, 20, 3, true,
      "Eşiğin üstündeki ses ne kadar bastırılsın (3:1 = 3 dB fazlalık 1 dB olur).", ratioText },
    { "komp_kazanc_db", "KAZANÇ", 0, 0, 24, 0, false, "Kompresörden sonra genel seviyeyi geri yükseltir.", makeupText },
    { "komp_atak_ms", "ATAK", 0, 0.5f, 100, 10, true, "Kompresörün ne kadar hızlı devreye girdiği.", shortTimeText },
    { "komp_birakma_ms", "BIRAKMA", 0, 20, 1000, 150, true, "Kompresörün ne kadar hızlı bıraktığı.", wholeMsText },
    { "rev_boyut", "BOYUT", 5, 0, 100, 50, false,
      "Odanın büyüklüğü: küçük oda ... büyük salon (yankı kuyruğunun uzunluğu).", percentText },
    { "rev_sonum", "SÖNÜM", 5, 0, 100, 50, false,
      "Yankıdaki tizlerin ne kadar çabuk söndüğü. Yüksek = daha sıcak, boğuk oda.", percentText },
    { "rev_genislik", "GENİŞLİK", 5, 0, 100, 100, false, "Yankının stereo genişliği. 0 = mono.", percentText },
    { "rev_mix", "MİKS", 5, 0, 100, 25, false, "Yankının kuru sese oranı. Mikrofonda %10-20 genelde yeter.",
      percentText },
    { "dly_ms", "ZAMAN", 6, 20, 1500, 350, true, "İki yankı arasındaki süre.", wholeMsText },
    { "dly_geri_besleme", "GERİ BESLEME", 6, 0, 90, 35, false,
      "Yankının kaç kez tekrarlanacağı. Yüksek = uzun tekrar zinciri.", percentText },
    { "dly_ton_hz", "TON", 6, 1000, 16000, 6000, true,
      "Tekrarların parlaklığı: düşük = her tekrar daha boğuk (analog teyp gibi).", frequencyText },
    { "dly_mix", "MİKS", 6, 0, 100, 25, false, "Yankının kuru sese oranı.", percentText },
    { "lim_tavan_db", "TAVAN", 7, -30, 0, -1, false, "Sesin asla geçmeyeceği en yüksek seviye.", ceilingText },
    { "lim_birakma_ms", "BIRAKMA", 7, 5, 1000, 80, true,
      "Limiter kıstıktan sonra sesin ne kadar hızlı eski seviyesine döndüğü.", wholeMsText },
};

// The record's thirty fields in FxValues order; a flag where flag is set.
struct FxField
{
    float FxValues::*value;
    std::atomic<float> Strip::*field;
    std::atomic<std::uint8_t> Strip::*flag;
};

const FxField fxFields[] = {
    { &FxValues::lowCutHz, &Strip::lowcut_hz, nullptr },
    { &FxValues::bassDb, &Strip::eq_bas_db, nullptr },
    { &FxValues::bassHz, &Strip::eq_bas_hz, nullptr },
    { &FxValues::midDb, &Strip::eq_orta_db, nullptr },
    { &FxValues::midHz, &Strip::eq_orta_hz, nullptr },
    { &FxValues::midQ, &Strip::eq_orta_q, nullptr },
    { &FxValues::trebleDb, &Strip::eq_tiz_db, nullptr },
    { &FxValues::trebleHz, &Strip::eq_tiz_hz, nullptr },
    { &FxValues::gateThresholdDb, &Strip::gate_esik_db, nullptr },
    { &FxValues::compThresholdDb, &Strip::komp_esik_db, nullptr },
    { &FxValues::ratio, &Strip::komp_oran, nullptr },
    { &FxValues::attackMs, &Strip::komp_atak_ms, nullptr },
    { &FxValues::releaseMs, &Strip::komp_birakma_ms, nullptr },
    { &FxValues::makeupDb, &Strip::komp_kazanc_db, nullptr },
    { &FxValues::eqOn, nullptr, &Strip::eq_acik },
    { &FxValues::gateOn, nullptr, &Strip::gate_acik },
    { &FxValues::compOn, nullptr, &Strip::komp_acik },
    { &FxValues::reverbOn, nullptr, &Strip::rev_acik },
    { &FxValues::reverbSize, &Strip::rev_boyut, nullptr },
    { &FxValues::reverbDamping, &Strip::rev_sonum, nullptr },
    { &FxValues::reverbWidth, &Strip::rev_genislik, nullptr },
    { &FxValues::reverbMix, &Strip::rev_mix, nullptr },
    { &FxValues::delayOn, nullptr, &Strip::dly_acik },
    { &FxValues::delayTimeMs, &Strip::dly_ms, nullptr },
    { &FxValues::delayFeedback, &Strip::dly_geri_besleme, nullptr },
    { &FxValues::delayToneHz, &Strip::dly_ton_hz, nullptr },
    { &FxValues::delayMix, &Strip::dly_mix, nullptr },
    { &FxValues::limiterOn, nullptr, &Strip::lim_acik },
    { &FxValues::limiterCeilingDb, &Strip::lim_tavan_db, nullptr },
    { &FxValues::limiterReleaseMs, &Strip::lim_birakma_ms, nullptr },
};
static_assert (sizeof (fxFields) / sizeof (fxFields[0]) == 30);

// Which switch each knob's section belongs to, for the knob side effects.
std::atomic<float> Strip::*valueFieldOf (int index)
{
    const int p = findStripParam (paramSpecs[index].id);
    jassert (p >= 0);
    return getStripParams()[(size_t) p].valueField;
}

bool on (const std::atomic<std::uint8_t>& flag)
{
    return flag.load (std::memory_order_relaxed) != 0;
}

void flip (std::atomic<std::uint8_t>& flag)
{
    flag.exchange (on (flag) ? 0 : 1);
}

float roundHalfAway (float v)
{
    return std::round (v);
}
} // namespace

//==============================================================================
FxPage::FxPage (AppState* state) : appState (state), window (4096), fftBuffer (8192, 0.0f), spectrumDb (2048, -120.0f)
{
    // Its paint covers every pixel of its bounds, the corners outside its
    // panel included: the content's background is not painted below it.
    setOpaque (true);
    for (size_t i = 0; i < 4096; ++i)
        window[i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / 4095.0f);

    for (int i = 0; i < numKnobs; ++i)
    {
        const auto& s = paramSpecs[i];
        addKnob (i, fromUtf8 (s.label), s.minimum, s.maximum, s.defaultValue, s.logarithmic, s.section);
        if (s.tooltip != nullptr)
            knobs[i]->setTooltip (fromUtf8 (s.tooltip));
    }

    const char* switchTips[6] = { "Ekolayzeri aç / kapat", "Noise gate'i aç / kapat", "Kompresörü aç / kapat",
                                  "Reverb'ü aç / kapat",   "Delay'i aç / kapat",      "Limiter'ı aç / kapat" };
    auto all = switches();
    for (int i = 0; i < 6; ++i)
    {
        all[(size_t) i]->setTooltip (fromUtf8 (switchTips[i]));
        all[(size_t) i]->onClick = [this, i] { switchClicked (i); };
        addAndMakeVisible (all[(size_t) i]);
    }

    auto button = [this] (FlatButton& b, const char* text, const char* tip, float height, std::function<void()> click) {
        b.text = fromUtf8 (text);
        if (tip != nullptr)
            b.setTooltip (fromUtf8 (tip));
        b.fontHeight = height;
        b.onClick = std::move (click);
        addAndMakeVisible (b);
    };
    button (presetsButton, "ÖN AYARLAR  ▾", "Hazır ayarlar: konuşma, yayın, podcast, müzik...", 13.0f,
            [this] { showPresetMenu(); });
    button (copyButton, "KOPYALA", "Bu kanalın efekt ayarlarını kopyala", 13.0f, [this] { copySettings(); });
    button (pasteButton, "YAPIŞTIR", "Kopyalanan efekt ayarlarını bu kanala uygula", 13.0f,
            [this] { pasteSettings(); });
    button (resetButton, "SIFIRLA", "Bu kanalın tüm efektlerini kapat ve sıfırla", 13.0f, [this] { resetSettings(); });
    button (bypassButton, "EFEKTSİZ DİNLE", "Basılıyken efektler devre dışı: önce / sonra karşılaştırması için", 13.0f,
            [this] { toggleBypass(); });
    button (dynamicsTab, "GATE  ·  KOMP  ·  LİMİTER", nullptr, 12.5f, [this] { setTab (0); });
    button (spaceTab, "REVERB  ·  DELAY", nullptr, 12.5f, [this] { setTab (1); });

    setSize (1517, 740);
    setTab (0);
}

FxPage::~FxPage()
{
    if (auto* e = engine())
        e->meteredStrip.exchange (-1);
}

void FxPage::addKnob (int index, const juce::String& label, float minimum, float maximum, float defaultValue,
                      bool logarithmic, int section)
{
    auto* k = new Knob();
    k->minimum = minimum;
    k->maximum = maximum;
    k->defaultValue = defaultValue;
    k->value = defaultValue;
    k->logarithmic = logarithmic;
    k->showArc = true;
    k->onChange = [this, index] (float v) { knobChanged (index, v); };
    addAndMakeVisible (k);
    knobs.add (k);
    knobLabels[(size_t) index] = label;
    knobSections[(size_t) index] = section;
}

std::array<ToggleSwitch*, 6> FxPage::switches()
{
    return { &eqSwitch, &gateSwitch, &compSwitch, &reverbSwitch, &delaySwitch, &limiterSwitch };
}

Engine* FxPage::engine() const
{
    return appState != nullptr ? appState->engine : nullptr;
}

Strip& FxPage::selectedStripRecord() const
{
    return engine()->strips[(size_t) juce::jlimit (0, 7, strip)];
}

//==============================================================================
FxValues FxPage::readStripFx (const Strip& s)
{
    FxValues v;
    for (const auto& f : fxFields)
        v.*f.value = f.flag != nullptr ? (on (s.*f.flag) ? 1.0f : 0.0f) : (s.*f.field).load (std::memory_order_relaxed);
    return v;
}

void FxPage::writeStripFx (Strip& s, const FxValues& v)
{
    for (const auto& f : fxFields)
    {
        if (f.flag != nullptr)
            (s.*f.flag).exchange (v.*f.value > 0.5f ? 1 : 0);
        else
            (s.*f.field).exchange (v.*f.value);
    }
}

std::atomic<float>* FxPage::paramField (int index) const
{
    return &(selectedStripRecord().*valueFieldOf (juce::jlimit (0, numKnobs - 1, index)));
}

void FxPage::writeParam (int index, float value)
{
    if (index == 0)
        value = value < 20.5f ? 0.0f : roundHalfAway (value);
    paramField (index)->exchange (value);
}

juce::String FxPage::formatFrequency (float hz)
{
    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, hz < 10000.0f ? 2 : 1) + " kHz";
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

juce::String FxPage::formatParamValue (int index, float v)
{
    switch (paramSpecs[juce::jlimit (0, numKnobs - 1, index)].text)
    {
        case lowCutText: return v < 19.5f ? juce::String ("KAPALI") : formatFrequency (v);
        case frequencyText: return formatFrequency (v);
        case signedGainText: return (v > 0.05f ? "+" : "") + juce::String (v, 1) + " dB";
        case qText: return "Q " + juce::String (v, 2);
        case gateText: return v <= -79.5f ? juce::String ("KAPALI") : juce::String (juce::roundToInt (v)) + " dB";
        case wholeDbText: return juce::String (juce::roundToInt (v)) + " dB";
        case ratioText:
            if (v <= 1.01f)
                return "1:1";
            return (v < 10.0f ? juce::String (v, 1) : juce::String (juce::roundToInt (v))) + ":1";
        case makeupText: return "+" + juce::String (v, 1) + " dB";
        case shortTimeText: return (v < 10.0f ? juce::String (v, 1) : juce::String (juce::roundToInt (v))) + " ms";
        case wholeMsText: return juce::String (juce::roundToInt (v)) + " ms";
        case percentText: return juce::String (juce::roundToInt (v)) + "%";
        case ceilingText: return juce::String (v, 1) + " dB";
    }
    return {};
}

juce::String FxPage::formatValue (int index) const
{
    return formatParamValue (index, paramField (index)->load (std::memory_order_relaxed));
}

//==============================================================================
void FxPage::knobChanged (int i, float v)
{
    if (engine() == nullptr)
        return;
    writeParam (i, v);
    v = paramField (i)->load();

    auto& s = selectedStripRecord();
    if (i == 8)
    {
        if (! on (s.gate_acik) && v > -79.5f)
            s.gate_acik.exchange (1);
    }
    else if (i >= 9 && i <= 13)
    {
        // Only a compressor that was off is switched on and given a working
        // ratio; one already on keeps the ratio the user set, 1:1 included.
        if (! on (s.komp_acik))
        {
            s.komp_acik.exchange (1);
            if (i != 10 && s.komp_oran.load() <= 1.01f)
                s.komp_oran.exchange (3.0f);
        }
    }
    else if (i >= 14 && i <= 17)
        s.rev_acik.exchange (1);
    else if (i >= 18 && i <= 21)
        s.dly_acik.exchange (1);
    else if (i == 22 || i == 23)
        s.lim_acik.exchange (1);
    else if (i >= 1 && i <= 7)
    {
        if (! on (s.eq_acik))
            s.eq_acik.exchange (1);
    }
    refresh();
}

void FxPage::switchClicked (int which)
{
    if (engine() == nullptr)
        return;
    auto& s = selectedStripRecord();
    switch (which)
    {
        case 0: flip (s.eq_acik); break;
        case 1:
            flip (s.gate_acik);
            if (on (s.gate_acik) && s.gate_esik_db.load() <= -79.5f)
                s.gate_esik_db.exchange (-50.0f);
            break;
        case 2:
            flip (s.komp_acik);
            if (on (s.komp_acik) && s.komp_oran.load() <= 1.01f)
                s.komp_oran.exchange (3.0f);
            break;
        case 3: flip (s.rev_acik); break;
        case 4: flip (s.dly_acik); break;
        case 5: flip (s.lim_acik); break;
        default: break;
    }
    refresh();
}

void FxPage::copySettings()
{
    if (engine() == nullptr)
        return;
    clipboard = readStripFx (selectedStripRecord());
    clipboardValid = true;
    refresh();
}

void FxPage::pasteSettings()
{
    if (engine() == nullptr || ! clipboardValid)
        return;
    writeStripFx (selectedStripRecord(), clipboard);
    refresh();
}

void FxPage::resetSettings()
{
    if (engine() == nullptr)
        return;
    applyPreset (selectedStripRecord(), presets()[0]);
    refresh();
}

void FxPage::toggleBypass()
{
    if (engine() == nullptr)
        return;
    flip (selectedStripRecord().fxBypass);
    refresh();
}

void FxPage::setTab (int t)
{
    tab = t;
    for (int i : { 8, 9, 10, 11, 12, 13, 22, 23 })
        knobs[i]->setVisible (t == 0);
    for (int i = 14; i <= 21; ++i)
        knobs[i]->setVisible (t != 0);
    gateSwitch.setVisible (t == 0);
    compSwitch.setVisible (t == 0);
    limiterSwitch.setVisible (t == 0);
    reverbSwitch.setVisible (t != 0);
    delaySwitch.setVisible (t != 0);
    refresh();
}

void FxPage::setStrip (int index)
{
    strip = juce::jlimit (0, 7, index);
    if (appState != nullptr)
        appState->selectedStrip = strip;
    std::fill (spectrumDb.begin(), spectrumDb.end(), -120.0f);
    if (active)
        if (auto* e = engine())
            e->meteredStrip.exchange (strip);
    refresh();
}

void FxPage::pageShown()
{
    strip = juce::jlimit (0, 7, appState != nullptr ? appState->selectedStrip : 0);
    active = true;
    if (auto* e = engine())
        e->meteredStrip.exchange (strip);
    std::fill (spectrumDb.begin(), spectrumDb.end(), -120.0f);
    refresh();
}

void FxPage::pageHidden()
{
    active = false;
    if (auto* e = engine())
        e->meteredStrip.exchange (-1);
}

bool FxPage::sectionEnabled (int section) const
{
    const auto& s = selectedStripRecord();
    switch (section)
    {
        case 1: return s.lowcut_hz.load() >= 19.5f;
        case 2:
        case 3:
        case 4: return on (s.eq_acik);
        case 5: return on (s.rev_acik);
        case 6: return on (s.dly_acik);
        case 7: return on (s.lim_acik);
        default: return false;
    }
}

void FxPage::refresh()
{
    if (engine() == nullptr)
        return;
    const auto& s = selectedStripRecord();
    const juce::Colour sectionColours[8] = { pc (pal::accent),          juce::Colour (0xFFC084FC),
                                             juce::Colour (0xFFFFB547), juce::Colour (0xFF4ADE80),
                                             juce::Colour (0xFF60A5FA), juce::Colour (0xFF2DD4BF),
                                             juce::Colour (0xFFF472B6), pc (pal::accent) };
    const auto prefix = "s" + juce::String (strip + 1) + ".fx.";

    for (int i = 0; i < numKnobs; ++i)
    {
        auto* k = knobs[i];
        float v = paramField (i)->load();
        if (i == 0 && v < 19.5f)
            v = 19.0f;
        k->value = juce::jlimit (k->minimum, k->maximum, v);
        k->getProperties().set ("midiHedef", prefix + paramSpecs[i].id);

        const int section = knobSections[(size_t) i];
        bool enabled = sectionEnabled (section);
        if (section == 0)
            enabled = i == 8 ? on (s.gate_acik) : on (s.komp_acik);
        k->arcColour = enabled ? sectionColours[section] : pc (pal::dimText);
        k->repaint();
    }

    const char* keys[6] = { "eq_acik", "gate_acik", "komp_acik", "rev_acik", "dly_acik", "lim_acik" };
    const std::atomic<std::uint8_t>* switchFlags[6] = { &s.eq_acik,  &s.gate_acik, &s.komp_acik,
                                                        &s.rev_acik, &s.dly_acik,  &s.lim_acik };
    auto all = switches();
    for (size_t i = 0; i < 6; ++i)
    {
        all[i]->getProperties().set ("midiHedef", prefix + keys[i]);
        all[i]->on = on (*switchFlags[i]);
    }

    const auto dot = fromUtf8 ("   ●");
    dynamicsTab.on = tab == 0;
    spaceTab.on = tab == 1;
    dynamicsTab.text = fromUtf8 ("GATE  ·  KOMP  ·  LİMİTER")
                       + (on (s.gate_acik) || on (s.komp_acik) || on (s.lim_acik) ? dot : juce::String());
    spaceTab.text = fromUtf8 ("REVERB  ·  DELAY") + (on (s.rev_acik) || on (s.dly_acik) ? dot : juce::String());
    bypassButton.on = on (s.fxBypass);

    for (juce::Component* c :
         { (juce::Component*) &presetsButton, (juce::Component*) &copyButton, (juce::Component*) &pasteButton,
           (juce::Component*) &resetButton, (juce::Component*) &bypassButton, (juce::Component*) &dynamicsTab,
           (juce::Component*) &spaceTab })
        c->repaint();
    for (auto* sw : all)
        sw->repaint();
    repaint();
}

//==============================================================================
void FxPage::updateMeters (float dt)
{
    auto* e = engine();
    if (e == nullptr)
        return;
    const float r = std::pow (0.001f, dt / 1.5f);
    auto hold = [r] (float& held, float peak) { held = peak >= held ? peak : held * r; };

    auto& s = selectedStripRecord();
    hold (inputPeak, takePeak (s.preFxPeak));
    hold (outputPeak, takePeak (s.postFxPeak));
    for (size_t k = 0; k < 8; ++k)
    {
        auto& c = e->strips[k];
        const float left = takePeak (c.stripMeterLeft);
        const float right = takePeak (c.stripMeterRight);
        hold (stripPeaks[k], juce::jmax (left, right));
    }
    grDisplay = juce::jmax (grDisplay - 30.0f * dt, s.compReductionDb.load());

    updateSpectrum (dt);
    repaintMovedParts();
}

void FxPage::updateSpectrum (float dt)
{
    auto* e = engine();
    if (e == nullptr || ! active)
        return;
    const auto pos = (std::uint32_t) e->spectrumWritePos.load (std::memory_order_acquire);
    analyseSpectrum (e->spectrumRing.data(), pos, dt);
}

void FxPage::analyseSpectrum (const float* ring, std::uint32_t writePos, float dt)
{
    // The callback keeps writing while we copy: each sample is read as one
    // relaxed atomic, the oldest may already be newer, which costs one frame.
    auto* samples = const_cast<float*> (ring);
    bool silent = true;
    for (std::uint32_t i = 0; i < 4096; ++i)
    {
        const auto index = (writePos - 4096u + i) & 8191u;
        fftBuffer[i] = std::atomic_ref<float> (samples[index]).load (std::memory_order_relaxed) * window[i];
        silent = silent && fftBuffer[i] == 0.0f;
    }
    std::fill (fftBuffer.begin() + 4096, fftBuffer.end(), 0.0f);
    // Silence transforms to exact zeros: the transform is left out.
    if (! silent)
        fft.performFrequencyOnlyForwardTransform (fftBuffer.data(), true);

    for (size_t k = 0; k < 2048; ++k)
    {
        const float level = 20.0f * std::log10 (fftBuffer[k] / 1024.0f + 1.0e-9f);
        float& held = spectrumDb[k];
        held = level > held ? held + 0.6f * (level - held) : juce::jmax (held - 45.0f * dt, level);
    }
}

//==============================================================================
const std::vector<FxPreset>& FxPage::presets()
{
    static const std::vector<FxPreset> table {
        { "Düz (tüm efektler kapalı)", 0, 0, 100, 0, 1000, 0.707f, 0, 10000, false, -80, false, -18, 1, 10, 150, 0 },
        { "Mikrofon: Konuşma (temiz)", 80, -2, 120, 2, 3000, 1, 2, 10000, true, -55, true, -20, 3, 8, 150, 4 },
        { "Mikrofon: Yayın sesi (dolgun)", 70, 3, 110, -3, 350, 1, 3, 9000, true, -50, true, -24, 4, 5, 120, 7 },
        { "Mikrofon: Podcast", 90, -1, 150, 1.5f, 2500, 0.9f, 1.5f, 11000, true, -52, true, -20, 2.5f, 10, 200, 3 },
        { "Mikrofon: Gürültülü oda", 120, -4, 200, 2, 3000, 1, 0, 10000, true, -42, true, -22, 3, 8, 150, 4 },
        { "Sohbet sesi (netlik)", 100, -3, 180, 3, 2500, 1, 1, 8000, false, -80, true, -20, 3, 10, 150, 4 },
        { "Oyun / uygulama sesi", 0, 0, 100, 0, 1000, 0.707f, 0, 10000, false, -80, true, -16, 2, 20, 250, 2 },
        { "Müzik (hafif kompresör)", 0, 1.5f, 80, 0, 1000, 0.707f, 1, 12000, false, -80, true, -12, 1.8f, 30, 300, 1 },
    };
    return table;
}

void FxPage::applyPreset (Strip& s, const FxPreset& p)
{
    s.lowcut_hz.exchange (p.lowCutHz);
    s.eq_bas_db.exchange (p.bassDb);
    s.eq_bas_hz.exchange (p.bassHz);
    s.eq_orta_db.exchange (p.midDb);
    s.eq_orta_hz.exchange (p.midHz);
    s.eq_orta_q.exchange (p.midQ);
    s.eq_tiz_db.exchange (p.trebleDb);
    s.eq_tiz_hz.exchange (p.trebleHz);
    s.eq_acik.exchange (1);
    s.gate_acik.exchange (p.gateOn ? 1 : 0);
    s.gate_esik_db.exchange (p.gateThresholdDb);
    s.komp_acik.exchange (p.compOn ? 1 : 0);
    s.komp_esik_db.exchange (p.compThresholdDb);
    s.komp_oran.exchange (p.ratio);
    s.komp_atak_ms.exchange (p.attackMs);
    s.komp_birakma_ms.exchange (p.releaseMs);
    s.komp_kazanc_db.exchange (p.makeupDb);
    s.rev_acik.exchange (0);
    s.dly_acik.exchange (0);
    s.lim_acik.exchange (0);
    s.fxBypass.exchange (0);
}

void FxPage::buildPresetMenu (juce::PopupMenu& menu, const juce::String& trackName)
{
    const auto& table = presets();
    menu.addSectionHeader (fromUtf8 ("Ön ayar  →  ") + trackName);
    for (int p = 1; p < (int) table.size(); ++p)
        menu.addItem (p + 1, fromUtf8 (table[(size_t) p].name), true, false);
    menu.addSeparator();
    menu.addItem (1, fromUtf8 (table[0].name), true, false);
    menu.addSeparator();
    menu.addItem (100, fromUtf8 ("Bu kanalın ayarlarını tüm kanallara uygula"), true, false);
}

void FxPage::showPresetMenu()
{
    if (engine() == nullptr)
        return;
    juce::PopupMenu menu;
    buildPresetMenu (menu, appState->trackNames[(size_t) strip]);
    juce::WeakReference<FxPage> self (this);
    const int openedOn = strip;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetsButton), [self, openedOn] (int id) {
        if (auto* page = self.get())
            if (page->strip == openedOn)
                page->handlePresetMenuResult (id);
    });
}

void FxPage::handlePresetMenuResult (int id)
{
    if (id <= 0 || engine() == nullptr)
        return;
    if (id == 100)
        applyToAllChannels();
    else if (id >= 1 && id <= (int) presets().size())
        applyPreset (selectedStripRecord(), presets()[(size_t) id - 1]);
    else
        return;
    refresh();
}

void FxPage::applyToAllChannels()
{
    const auto v = readStripFx (selectedStripRecord());
    for (auto& s : engine()->strips)
        writeStripFx (s, v);
}

//==============================================================================
float FxPage::frequencyToX (float f)
{
    f = juce::jlimit (10.0f, 22000.0f, f);
    return 288.0f + 1197.0f * std::log (f / 20.0f) / std::log (1000.0f);
}

float FxPage::xToFrequency (float x)
{
    return 20.0f * std::pow (1000.0f, (x - 288.0f) / 1197.0f);
}

float FxPage::gainToY (float g)
{
    return 177.0f - juce::jlimit (-22.0f, 22.0f, g) / 18.0f * 65.0f;
}

float FxPage::handleFrequency (int h) const
{
    const auto& s = selectedStripRecord();
    switch (h)
    {
        case 0:
        {
            const float f = s.lowcut_hz.load();
            return f < 19.5f ? 19.0f : f;
        }
        case 1: return s.eq_bas_hz.load();
        case 2: return s.eq_orta_hz.load();
        case 3: return s.eq_tiz_hz.load();
        default: return 1000.0f;
    }
}

float FxPage::handleGain (int h) const
{
    const auto& s = selectedStripRecord();
    switch (h)
    {
        case 1: return s.eq_bas_db.load();
        case 2: return s.eq_orta_db.load();
        case 3: return s.eq_tiz_db.load();
        default: return 0.0f;
    }
}

int FxPage::handleAt (juce::Point<float> p) const
{
    if (engine() == nullptr || p.x < 276.0f || p.x >= 1497.0f || p.y < 92.0f || p.y >= 262.0f)
        return -1;
    int best = -1;
    float bestDistance = 15.0f;
    for (int i = 3; i >= 0; --i)
    {
        const juce::Point<float> c (juce::jmax (frequencyToX (handleFrequency (i)), 290.0f), gainToY (handleGain (i)));
        const float d = p.getDistanceFrom (c);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void FxPage::mouseMove (const juce::MouseEvent& e)
{
    const int h = handleAt (e.position);
    if (h != hoverHandle)
    {
        hoverHandle = h;
        repaint (272, 64, 1229, 326);
    }
    setMouseCursor (h >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void FxPage::mouseExit (const juce::MouseEvent&)
{
    if (hoverHandle >= 0)
    {
        hoverHandle = -1;
        repaint (272, 64, 1229, 326);
    }
}

void FxPage::mouseDown (const juce::MouseEvent& e)
{
    dragHandle = handleAt (e.position);
    if (dragHandle < 0)
        return;
    auto& s = selectedStripRecord();
    if (dragHandle >= 1 && ! on (s.eq_acik))
        s.eq_acik.exchange (1);
    dragStartPos = e.position;
    dragStartFrequency = handleFrequency (dragHandle);
    dragStartGain = handleGain (dragHandle);
}

void FxPage::mouseDrag (const juce::MouseEvent& e)
{
    if (dragHandle < 0)
        return;
    const float scale = e.mods.isShiftDown() ? 0.25f : 1.0f;
    const float x = frequencyToX (dragStartFrequency) + (e.position.x - dragStartPos.x) * scale;
    const float f = xToFrequency (x);

    if (dragHandle == 0)
    {
        selectedStripRecord().lowcut_hz.exchange (f < 20.5f ? 0.0f : juce::jmin (roundHalfAway (f), 400.0f));
    }
    else
    {
        float gain = dragStartGain - (e.position.y - dragStartPos.y) * scale / 65.0f * 18.0f;
        gain = juce::jlimit (-12.0f, 12.0f, std::round (gain * 10.0f) / 10.0f);
        float rounded = f < 100.0f    ? std::round (f)
                        : f < 1000.0f ? std::round (f / 5.0f) * 5.0f
                                      : std::round (f / 50.0f) * 50.0f;
        static constexpr int freqKnob[4] = { 0, 1, 3, 6 };
        static constexpr int gainKnob[4] = { 0, 2, 4, 7 };
        const auto& spec = paramSpecs[freqKnob[dragHandle]];
        rounded = juce::jlimit (spec.minimum, spec.maximum, rounded);
        writeParam (freqKnob[dragHandle], rounded);
        writeParam (gainKnob[dragHandle], gain);
    }
    refresh();
}

void FxPage::mouseUp (const juce::MouseEvent& e)
{
    if (dragHandle >= 0)
    {
        dragHandle = -1;
        return;
    }
    const auto p = e.position;
    if (p.x < 16.0f || p.x >= 256.0f)
        return;
    for (int k = 0; k < 8; ++k)
        if (p.y >= 52.0f + 84.0f * (float) k && p.y < 128.0f + 84.0f * (float) k)
        {
            setStrip (k);
            return;
        }
}

void FxPage::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int h = handleAt (e.position);
    if (h < 0)
        return;
    auto& s = selectedStripRecord();
    switch (h)
    {
        case 0: s.lowcut_hz.exchange (0.0f); break;
        case 1: s.eq_bas_db.exchange (0.0f); break;
        case 2:
            s.eq_orta_db.exchange (0.0f);
            s.eq_orta_q.exchange (0.707f);
            break;
        case 3: s.eq_tiz_db.exchange (0.0f); break;
        default: break;
    }
    refresh();
}

void FxPage::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int h = handleAt (e.position);
    if (h < 0)
        return;
    const bool up = wheel.deltaY > 0.0f;
    auto& s = selectedStripRecord();
    if (h == 2)
        s.eq_orta_q.exchange (juce::jlimit (0.3f, 8.0f, s.eq_orta_q.load() * (up ? 1.12f : 0.89285713f)));
    else if (h == 1 || h == 3)
    {
        auto& g = h == 1 ? s.eq_bas_db : s.eq_tiz_db;
        g.exchange (juce::jlimit (-12.0f, 12.0f, g.load() + (up ? 0.5f : -0.5f)));
    }
    else
    {
        const float f = s.lowcut_hz.load();
        if (f < 19.5f)
        {
            if (up)
                s.lowcut_hz.exchange (40.0f);
        }
        else
        {
            const float next = juce::jmin (400.0f, f * (up ? 1.08f : 0.9259259f));
            s.lowcut_hz.exchange (next < 20.5f ? 0.0f : next);
        }
    }
    refresh();
}

//==============================================================================
void FxPage::resized()
{
    presetsButton.setBounds (993, 18, 156, 34);
    copyButton.setBounds (1157, 18, 112, 34);
    pasteButton.setBounds (1277, 18, 112, 34);
    resetButton.setBounds (1397, 18, 104, 34);
    eqSwitch.setBounds (288, 76, 42, 22);
    dynamicsTab.setBounds (272, 400, 250, 30);
    spaceTab.setBounds (530, 400, 190, 30);
    gateSwitch.setBounds (288, 450, 42, 22);
    compSwitch.setBounds (520, 450, 42, 22);
    limiterSwitch.setBounds (992, 450, 42, 22);
    reverbSwitch.setBounds (288, 450, 42, 22);
    delaySwitch.setBounds (756, 450, 42, 22);
    bypassButton.setBounds (1224, 674, 261, 36);

    auto place = [this] (int i, juce::Rectangle<float> cell, juce::Rectangle<int> knob) {
        knobCells[(size_t) i] = cell;
        knobs[i]->setBounds (knob);
    };

    // The EQ row: a gap before each new section, the row centred in the card.
    float x = 272.0f + (1229.0f - 964.0f) / 2.0f;
    for (int i = 0; i < 8; ++i)
    {
        if (i > 0 && knobSections[(size_t) i] != knobSections[(size_t) i - 1])
            x += 44.0f;
        place (i, { x, 288.0f, 104.0f, 92.0f }, { (int) std::nearbyint (x + 22.0f), 288, 60, 60 });
        x += 104.0f;
    }

    place (8, { 280.0f, 550.0f, 120.0f, 120.0f }, { 300, 550, 80, 80 });
    for (int k = 0; k < 5; ++k)
    {
        const float cx = 694.0f + 88.0f * (float) (k % 3), cy = k < 3 ? 490.0f : 598.0f;
        place (9 + k, { cx, cy, 88.0f, 92.0f }, { (int) cx + 14, (int) cy, 60, 60 });
    }
    for (int j = 0; j < 4; ++j)
    {
        const float rx = 300.0f + 100.0f * (float) j, dx = 768.0f + 100.0f * (float) j;
        place (14 + j, { rx, 618.0f, 100.0f, 92.0f }, { (int) rx + 20, 618, 60, 60 });
        place (18 + j, { dx, 618.0f, 100.0f, 92.0f }, { (int) dx + 20, 618, 60, 60 });
    }
    for (int j = 0; j < 2; ++j)
    {
        const float cx = 994.0f + 92.0f * (float) j;
        place (22 + j, { cx, 588.0f, 92.0f, 92.0f }, { (int) cx + 16, 588, 60, 60 });
    }
}

//==============================================================================
void installFxPage (ContentParts& parts)
{
    parts.fxPage = [] (Content& content) -> std::unique_ptr<juce::Component> {
        return std::make_unique<FxPage> (&content.state);
    };

    // The content's refresh names the page shown: the effects page picks up
    // the selected channel when it comes up and stops metering when it goes.
    parts.refreshPage = [previous = parts.refreshPage] (Content& content, int page) {
        if (previous)
            previous (content, page);
        auto* fx = dynamic_cast<FxPage*> (content.fxPage.get());
        if (fx == nullptr)
            return;
        if (page == effectsPage)
        {
            if (fx->active)
                fx->refresh();
            else
                fx->pageShown();
        }
        else if (fx->active)
            fx->pageHidden();
    };
}

} // namespace bramo::ui
