#include "AppState.h"

#include "ReplaceFile.h"
#include "VirtualAsioDriver.h"
#include "engine/DeviceNames.h"
#include "engine/ThreadContract.h"
#include "platform/Folders.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace bramo::ui
{

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// JUCE counts a list as an object too; only a real object is one here.
bool isJsonObject (const juce::var& v)
{
    return v.getDynamicObject() != nullptr;
}

// A key counts as present when the object has it with anything but a method.
bool isPresent (const juce::var& object, const juce::Identifier& key)
{
    auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (key) && ! o->getProperty (key).isMethod();
}

// A value where a number, a text or a switch belongs. A list or an object there
// is broken and reads as if the key were missing; other types are converted by
// the var rules (a text gives the number it begins with).
bool hasScalar (const juce::var& object, const juce::Identifier& key)
{
    if (! isPresent (object, key))
        return false;
    const auto& value = object[key];
    return ! value.isObject() && ! value.isArray();
}

float toFloat (const juce::var& v)
{
    const auto d = static_cast<double> (v);
    if (std::isnan (d))
        return std::numeric_limits<float>::quiet_NaN();
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, d);
}

// A number key that converts to no finite value (a text "nan" or "inf", or a
// number beyond the float range) reads as missing: it must never reach the
// engine's records.
bool hasFiniteNumber (const juce::var& object, const juce::Identifier& key)
{
    if (! hasScalar (object, key))
        return false;
    const auto d = static_cast<double> (object[key]);
    return std::isfinite (d) && std::abs (d) <= (double) std::numeric_limits<float>::max();
}

// For a key that is clamped: only a value that is no number at all is missing.
bool hasClampableNumber (const juce::var& object, const juce::Identifier& key)
{
    return hasScalar (object, key) && ! std::isnan (static_cast<double> (object[key]));
}

// The var rules, but a number beyond the int range (a large double, a 64-bit
// integer or a long text of digits) is held at its edge instead of overflowing
// or wrapping into the range.
int toInt (const juce::var& v)
{
    if (v.isDouble() || v.isInt64() || v.isString())
    {
        const auto d = static_cast<double> (v);
        if (std::isnan (d))
            return 0;
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(),
                                   d);
    }
    return (int) v;
}

//==============================================================================
// The keys of a strip object in the order they are written and read.
struct MixField
{
    enum Kind
    {
        number,     // a float field; "missing" when absent
        switchFlag, // a switch; "missing" (0 or 1) when absent
        plainFlag,  // a switch that is false when absent
        gateSwitch, // absent: on when the gate threshold just written acts
        compSwitch, // absent: on when the ratio just written acts
        routes,
        inputMode
    };

    const char* key;
    Kind kind;
    std::atomic<float> Strip::*numberField;
    std::atomic<std::uint8_t> Strip::*flagField;
    float missing;
};

constexpr MixField num (const char* key, std::atomic<float> Strip::*field, float missing)
{
    return { key, MixField::number, field, nullptr, missing };
}

constexpr MixField flag (const char* key, MixField::Kind kind, std::atomic<std::uint8_t> Strip::*field,
                         float missing = 0.0f)
{
    return { key, kind, nullptr, field, missing };
}

const MixField mixFields[] = {
    num ("gain", &Strip::levelDb, 0.0f),
    num ("pan", &Strip::balance, 0.0f),
    num ("low", &Strip::eq_bas_db, 0.0f),
    num ("mid", &Strip::eq_orta_db, 0.0f),
    num ("high", &Strip::eq_tiz_db, 0.0f),
    num ("gate", &Strip::gate_esik_db, -80.0f),
    num ("compThr", &Strip::komp_esik_db, -18.0f),
    num ("ratio", &Strip::komp_oran, 1.0f),
    num ("makeup", &Strip::komp_kazanc_db, 0.0f),
    num ("lowHz", &Strip::eq_bas_hz, 100.0f),
    num ("midHz", &Strip::eq_orta_hz, 1000.0f),
    num ("highHz", &Strip::eq_tiz_hz, 10000.0f),
    num ("midQ", &Strip::eq_orta_q, 0.707f),
    num ("lowCut", &Strip::lowcut_hz, 0.0f),
    num ("att", &Strip::komp_atak_ms, 10.0f),
    num ("rel", &Strip::komp_birakma_ms, 150.0f),
    flag ("eqOn", MixField::switchFlag, &Strip::eq_acik, 1.0f),
    flag ("gateOn", MixField::gateSwitch, &Strip::gate_acik),
    flag ("compOn", MixField::compSwitch, &Strip::komp_acik),
    flag ("revOn", MixField::plainFlag, &Strip::rev_acik),
    num ("revSize", &Strip::rev_boyut, 50.0f),
    num ("revDamp", &Strip::rev_sonum, 50.0f),
    num ("revWidth", &Strip::rev_genislik, 100.0f),
    num ("revMix", &Strip::rev_mix, 25.0f),
    flag ("dlyOn", MixField::plainFlag, &Strip::dly_acik),
    num ("dlyMs", &Strip::dly_ms, 350.0f),
    num ("dlyFb", &Strip::dly_geri_besleme, 35.0f),
    num ("dlyTone", &Strip::dly_ton_hz, 6000.0f),
    num ("dlyMix", &Strip::dly_mix, 25.0f),
    flag ("limOn", MixField::plainFlag, &Strip::lim_acik),
    num ("limCeil", &Strip::lim_tavan_db, -1.0f),
    num ("limRel", &Strip::lim_birakma_ms, 80.0f),
    flag ("mute", MixField::plainFlag, &Strip::mute),
    flag ("solo", MixField::plainFlag, &Strip::solo),
    { "routes", MixField::routes, nullptr, nullptr, 0.0f },
    flag ("kalvor", MixField::plainFlag, &Strip::sendToLink),
    flag ("dinle", MixField::plainFlag, &Strip::listen),
    { "girisKipi", MixField::inputMode, nullptr, nullptr, 0.0f },
    flag ("mono", MixField::plainFlag, &Strip::mono),
};

static_assert (std::size (mixFields) == 39);

juce::var captureStrip (const Strip& s)
{
    auto* o = new juce::DynamicObject();
    for (const auto& f : mixFields)
    {
        switch (f.kind)
        {
            case MixField::number: o->setProperty (f.key, (double) (s.*f.numberField).load (relaxed)); break;
            case MixField::routes: o->setProperty (f.key, (int) s.busMask.load (relaxed)); break;
            case MixField::inputMode: o->setProperty (f.key, (int) s.inputMode.load (relaxed)); break;
            case MixField::switchFlag:
            case MixField::plainFlag:
            case MixField::gateSwitch:
            case MixField::compSwitch: o->setProperty (f.key, (s.*f.flagField).load (relaxed) != 0); break;
        }
    }
    return juce::var (o);
}

void applyStrip (Strip& s, const juce::var& o)
{
    for (const auto& f : mixFields)
    {
        const bool present = hasScalar (o, f.key);
        const auto& value = o[f.key];

        switch (f.kind)
        {
            case MixField::number:
                (s.*f.numberField).exchange (hasFiniteNumber (o, f.key) ? toFloat (value) : f.missing, relaxed);
                break;
            case MixField::switchFlag:
                (s.*f.flagField)
                    .exchange (present ? (std::uint8_t) (bool) value : (std::uint8_t) (f.missing != 0.0f), relaxed);
                break;
            case MixField::plainFlag:
                (s.*f.flagField).exchange ((std::uint8_t) (present && (bool) value), relaxed);
                break;
            case MixField::gateSwitch:
            {
                const bool on = present ? (bool) value : s.gate_esik_db.load (relaxed) > -79.5f;
                (s.*f.flagField).exchange ((std::uint8_t) on, relaxed);
                break;
            }
            case MixField::compSwitch:
            {
                const bool on = present ? (bool) value : s.komp_oran.load (relaxed) > 1.01f;
                (s.*f.flagField).exchange ((std::uint8_t) on, relaxed);
                break;
            }
            case MixField::routes:
                // Only the four low bits count: a 64-bit value keeps them as the var rules do.
                s.busMask.exchange (! present         ? 0u
                                    : value.isInt64() ? (std::uint32_t) (juce::int64) value
                                                      : (std::uint32_t) toInt (value),
                                    relaxed);
                break;
            case MixField::inputMode:
                s.inputMode.exchange (present ? juce::jlimit (0, 2, toInt (value)) : 0, relaxed);
                break;
        }
    }
}

// JUCE's parser goes one call deeper for every level of nesting, so a text
// nested far deeper than any state file would overflow the stack. Such a text
// is refused as broken before it is parsed.
constexpr int maxJsonDepth = 256;

juce::var parseStateText (const juce::String& text)
{
    int depth = 0;
    juce::juce_wchar quote = 0;
    bool escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxJsonDepth)
                return {};
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }
    return juce::JSON::parse (text);
}

//==============================================================================
struct DefaultChannel
{
    float levelDb;
    std::uint32_t busMask; // 1 A1, 2 A2, 4 B1, 8 B2
};

constexpr DefaultChannel defaultMix[8] = { { -6.2f, 12 }, { -10.1f, 5 }, { -8.3f, 5 }, { -12.6f, 5 },
                                           { -9.1f, 5 },  { -7.4f, 1 },  { -5.0f, 5 }, { -11.8f, 5 } };

constexpr const char* virtualType = "Bramo";
constexpr int retroLengths[] = { 60, 120, 300, 600, 900, 1200, 0 };

juce::File applicationDataFolder (const char* name)
{
    return juce::File (juce::String (platform::configDir())).getChildFile (fromUtf8 (name));
}

juce::StringArray deviceNames (juce::AudioIODeviceType* type, bool inputs)
{
    return type != nullptr ? type->getDeviceNames (inputs) : juce::StringArray();
}
} // namespace

//==============================================================================
AppState::AppState (Engine* e) : engine (e)
{
    jassert (engine != nullptr);

    for (int i = 0; i < 8; ++i)
        trackNames[(size_t) i] = "TRACK " + juce::String (i + 1);

    outputNames = { fromUtf8 ("KULAKLIK"), fromUtf8 ("HOPARLÖR"), fromUtf8 ("YAYIN"), fromUtf8 ("SOHBET") };
    sceneNames = { fromUtf8 ("STÜDYO"), fromUtf8 ("YAYINDA"), fromUtf8 ("OYUN"), fromUtf8 ("TOPLANTI") };

    const juce::File music (juce::String (platform::userFolder ("XDG_MUSIC_DIR", "Music")));
    recordFolder = music.getChildFile (folderName);
}

AppState::~AppState() = default;

//==============================================================================
void AppState::applyDefaultMix()
{
    for (int i = 0; i < Engine::numStrips; ++i)
    {
        auto& s = engine->strips[(size_t) i];
        s.levelDb.exchange (defaultMix[i].levelDb, relaxed);
        s.busMask.exchange (defaultMix[i].busMask, relaxed);
        s.eq_bas_db.exchange (0.0f, relaxed);
        s.eq_orta_db.exchange (0.0f, relaxed);
        s.eq_tiz_db.exchange (0.0f, relaxed);
    }
    engine->outputs[0].levelDb.exchange (-2.0f, relaxed);

    for (auto& slot : sceneMixes)
        slot = captureMix();
}

EngineSetup AppState::makeDefaultEngineSetup() const
{
    EngineSetup setup;
    const auto typeNames = engine->getDeviceTypeNames();

    bool useAsio = false;
    if (typeNames.contains ("ASIO"))
        useAsio = ! deviceNames (engine->findDeviceType ("ASIO"), false).isEmpty();

    // Otherwise the platform's preferred type: "Windows Audio", here a JACK server
    // that answers, then ALSA; else the first type.
    if (useAsio)
        setup.masterType = "ASIO";
    else
        setup.masterType = engine->getDefaultDeviceTypeName();

    auto* masterType = setup.masterType.isNotEmpty() ? engine->findDeviceType (setup.masterType) : nullptr;
    const auto outputs = deviceNames (masterType, false);

    setup.masterOutput = outputs.isEmpty() ? juce::String() : outputs[0];
    for (const auto& name : outputs)
    {
        if (! isVirtualAsioDriverName (name))
        {
            setup.masterOutput = name;
            break;
        }
    }

    // An ASIO driver is input and output at once.
    if (masterType == nullptr || ! masterType->hasSeparateInputsAndOutputs())
        setup.masterInput = setup.masterOutput;

    setup.sampleRate = 48000.0;
    setup.bufferSize = setup.masterType == "ASIO" ? 128 : 480;
    setup.secondaryType = engine->getDefaultDeviceTypeName();

    if (setup.masterInput.isNotEmpty())
    {
        auto& first = setup.sources[0];
        first.device = EngineSetup::masterDeviceName;
        first.channel = 0;
        first.stereo = false; // a mono microphone on the first input
    }

    if (areVirtualInputsPresent())
        useVirtualDevices (setup);

    fillEmptyBusDevices (setup);
    return setup;
}

void AppState::fillEmptyBusDevices (EngineSetup& setup)
{
    const auto& outputs = virtualOutputNames();
    for (int bus = 2; bus <= 3; ++bus)
    {
        if (setup.busDevices[(size_t) bus].isEmpty())
        {
            setup.busTypes[(size_t) bus] = virtualType;
            setup.busDevices[(size_t) bus] = fromUtf8 (outputs[(size_t) bus - 2].c_str());
        }
    }
}

void AppState::useVirtualDevices (EngineSetup& setup)
{
    const auto& inputs = virtualInputNames();
    for (int i = 0; i < 2; ++i)
    {
        auto& source = setup.sources[(size_t) (3 + i)];
        source.type = virtualType;
        source.device = fromUtf8 (inputs[(size_t) i].c_str());
        source.channel = 0;
        source.stereo = true;
    }

    const auto& outputs = virtualOutputNames();
    for (int bus = 2; bus <= 3; ++bus)
    {
        setup.busTypes[(size_t) bus] = virtualType;
        setup.busDevices[(size_t) bus] = fromUtf8 (outputs[(size_t) bus - 2].c_str());
    }
}

bool AppState::areVirtualInputsPresent() const
{
    auto* type = engine->findDeviceType (virtualType);
    return type != nullptr && type->getDeviceNames (true).size() == 8;
}

//==============================================================================
juce::var AppState::captureMix() const
{
    juce::Array<juce::var> strips;
    for (const auto& s : engine->strips)
        strips.add (captureStrip (s));

    juce::Array<juce::var> buses;
    for (const auto& out : engine->outputs)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("gain", (double) out.levelDb.load (relaxed));
        o->setProperty ("mute", out.mute.load (relaxed) != 0);
        buses.add (juce::var (o));
    }

    auto* mix = new juce::DynamicObject();
    mix->setProperty ("strips", strips);
    mix->setProperty ("buses", buses);
    return juce::var (mix);
}

void AppState::applyMix (const juce::var& mix)
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    if (! isJsonObject (mix))
        return;

    if (auto* strips = mix["strips"].getArray())
        for (int i = 0; i < juce::jmin (strips->size(), Engine::numStrips); ++i)
            applyStrip (engine->strips[(size_t) i], strips->getReference (i));

    if (auto* buses = mix["buses"].getArray())
    {
        for (int i = 0; i < juce::jmin (buses->size(), Engine::numOutputs); ++i)
        {
            const auto& b = buses->getReference (i);
            auto& out = engine->outputs[(size_t) i];
            out.levelDb.exchange (hasFiniteNumber (b, "gain") ? toFloat (b["gain"]) : 0.0f, relaxed);
            out.mute.exchange ((std::uint8_t) (hasScalar (b, "mute") && (bool) b["mute"]), relaxed);
        }
    }
}

void AppState::selectScene (int index)
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    // Indices from saved or imported macros can be anything: a floor modulo
    // keeps every one of them on a scene.
    const int n = ((index % 4) + 4) % 4;
    if (n == currentScene)
        return;

    if (currentScene >= 0 && currentScene < 4)
        sceneMixes[(size_t) currentScene] = captureMix();

    currentScene = n;
    if (isJsonObject (sceneMixes[(size_t) n]))
        applyMix (sceneMixes[(size_t) n]);

    publishTrackNames();
}

void AppState::publishTrackNames()
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    if (engine->asioBridge != nullptr)
    {
        std::vector<std::string> names;
        for (const auto& name : trackNames)
            names.push_back (name.toStdString());
        engine->asioBridge->setTrackNames (names);
    }

    if (onTrackNamesChanged)
        onTrackNamesChanged();
}

//==============================================================================
juce::File AppState::getEarlierStateFile()
{
    return applicationDataFolder (earlierFolderName).getChildFile (stateFileName);
}

juce::File AppState::getStateFile() const
{
    const auto current = applicationDataFolder (folderName).getChildFile (stateFileName);
    const auto earlier = getEarlierStateFile();

    // The copy goes through a temporary file too: a copy cut short must not
    // leave a current file that hides the earlier one for good. A failed copy
    // is not reported; the next call tries again.
    if (! current.existsAsFile() && earlier.existsAsFile())
    {
        juce::MemoryBlock data;
        if (earlier.loadFileAsData (data))
            (void) replaceFileWithData (current, data.getData(), data.getSize());
    }

    return current;
}

juce::String AppState::formatStateText (const juce::var& object)
{
    return juce::JSON::toString (object, false, 15);
}

juce::String AppState::save()
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    const auto error = replaceFileWithText (getStateFile(), formatStateText (toVar()), true);
    if (error.isEmpty())
    {
        saveFailureReported = false;
        return {};
    }

    // The timed save comes every half minute: one word until a save works again.
    if (! saveFailureReported)
    {
        saveFailureReported = true;
        reportStateFileProblem (fromUtf8 ("Ayarlar kaydedilemedi: ") + error);
    }
    return error;
}

void AppState::reportStateFileProblem (const juce::String& text)
{
    if (onStateFileProblem)
        onStateFileProblem (text);
}

juce::var AppState::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("version", stateVersion);
    o->setProperty ("engine", Engine::writeSetupJson (setupStored ? storedSetup : engine->setup));
    o->setProperty ("mix", captureMix());

    juce::Array<juce::var> names;
    for (const auto& name : trackNames)
        names.add (name);
    o->setProperty ("stripNames", names);

    // The current scene is the live desk, not what its slot held when it was left.
    juce::Array<juce::var> scenes;
    for (int i = 0; i < 4; ++i)
        scenes.add (i == currentScene ? captureMix() : sceneMixes[(size_t) i]);
    o->setProperty ("scenes", scenes);

    o->setProperty ("scene", currentScene);
    o->setProperty ("theme", theme);
    o->setProperty ("dark", theme != 2); // the palettes of themes 0 and 1 are dark
    o->setProperty ("tray", keepInTray);
    o->setProperty ("vuRefIn", (double) vuRefIn);
    o->setProperty ("vuRefOut", (double) vuRefOut);
    o->setProperty ("recordBus", recordBus);
    o->setProperty ("session", recordingNumber);
    o->setProperty ("recordFolder", recordFolder.getFullPathName());
    o->setProperty ("selected", selectedStrip);
    o->setProperty ("kalvorOutDefaults", true);
    o->setProperty ("volumeKeys", volumeKeys);

    auto* retro = new juce::DynamicObject();
    retro->setProperty ("acik", retroEnabled);
    retro->setProperty ("sure", retroSeconds);
    retro->setProperty ("tus", retroHotKey);
    retro->setProperty ("mod", retroHotKeyModifiers);
    retro->setProperty ("bus", retroBus);
    retro->setProperty ("sonDosya", lastRetroFile.getFullPathName());
    o->setProperty ("geriKayit", juce::var (retro));

    o->setProperty ("vmSoruldu", voicemeeterAsked);
    o->setProperty ("kurulum", setupDone);
    o->setProperty ("dinlemeCikis", (int) engine->listenOutputs.load (relaxed));
    o->setProperty ("uzamsal", engine->spatializer.writeJson());

    auto* midiObject = new juce::DynamicObject();
    midiObject->setProperty ("cihazlar", midiInputs.writeJson());
    midiObject->setProperty ("makrolar", midi::writeMacros (macros));
    midiObject->setProperty ("cikislar", midiOutputs.writeJson());
    midiObject->setProperty ("gostergeler", midi::writeLedMeters (ledMeters));
    midiObject->setProperty ("logo", midiOutputs.logoEnabled);
    o->setProperty ("midi", juce::var (midiObject));

    o->setProperty ("app", folderName);
    return juce::var (o);
}

EngineSetup AppState::load()
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    const auto file = getStateFile();
    keptStateFile = juce::File();

    // Decoded as loadFileAsString does, but a file that cannot be read is told
    // apart from an empty one.
    juce::MemoryBlock bytes;
    const bool exists = file.existsAsFile();
    const bool read = exists && file.loadFileAsData (bytes);
    const auto text = read ? juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize())
                           : juce::String();

    // A file that is there but holds no object (cut, broken, unreadable), or one
    // of an older version, would be replaced by the defaults at the next save,
    // so it is kept aside first.
    const auto parsed = read ? parseStateText (text) : juce::var();
    if (exists && (! read || (bytes.getSize() > 0 && ! isJsonObject (parsed))))
        keepUnreadableStateFile (file);
    else if (isJsonObject (parsed) && toInt (parsed["version"]) < stateVersion)
        keepOutdatedStateFile (file, toInt (parsed["version"]));

    EngineSetup setup;
    readStateText (text, setup);
    return setup;
}

bool AppState::readStateText (const juce::String& text, EngineSetup& setup)
{
    const auto parsed = parseStateText (text);

    if (isJsonObject (parsed) && toInt (parsed["version"]) >= stateVersion)
    {
        setup = fromVar (parsed);
        return true;
    }

    // Missing, broken or from before the current form: a first run. The rest
    // of an outdated file is not read at all.
    setupDone = false;
    applyDefaultMix();
    setup = makeDefaultEngineSetup();
    return false;
}

void AppState::keepUnreadableStateFile (const juce::File& file)
{
    keepStateFileAside (file, keptStateMark, fromUtf8 ("Ayar dosyası okunamadı"));
}

void AppState::keepOutdatedStateFile (const juce::File& file, int version)
{
    keepStateFileAside (file, outdatedStateMark + juce::String (juce::jmax (version, 0)) + "-",
                        fromUtf8 ("Ayar dosyası bu sürümün okuyamadığı eski bir biçimde (sürüm ")
                            + juce::String (juce::jmax (version, 0)) + ")");
}

void AppState::keepStateFileAside (const juce::File& file, const juce::String& mark, const juce::String& why)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    const auto name = file.getFileName() + mark + stamp;
    auto kept = file.getSiblingFile (name);
    for (int n = 2; kept.exists(); ++n)
        kept = file.getSiblingFile (name + "-" + juce::String (n));

    // A rename keeps even a file that cannot be read (mode 000) as it is.
    if (::rename (file.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8()) == 0)
    {
        keptStateFile = kept;
        reportStateFileProblem (why + fromUtf8 ("; varsayılan ayarlarla başlandı. Eski dosya saklandı: ")
                                + kept.getFullPathName());
        return;
    }

    const auto error = juce::String (std::strerror (errno));
    reportStateFileProblem (why + fromUtf8 (" ve saklanamadı (") + file.getFullPathName() + "): " + error);
}

EngineSetup AppState::fromVar (const juce::var& v)
{
    applyMix (v["mix"]);

    // A list or an object in place of a name keeps the name there is.
    if (auto* names = v["stripNames"].getArray())
        for (int i = 0; i < juce::jmin (names->size(), 8); ++i)
            if (const auto& name = names->getReference (i); ! name.isObject())
                trackNames[(size_t) i] = name.toString();

    if (auto* scenes = v["scenes"].getArray())
        for (int i = 0; i < juce::jmin (scenes->size(), 4); ++i)
            sceneMixes[(size_t) i] = scenes->getReference (i);

    currentScene = hasScalar (v, "scene") ? juce::jlimit (0, 3, toInt (v["scene"])) : 0;
    theme = hasScalar (v, "theme") ? juce::jlimit (0, 2, toInt (v["theme"])) : 0;
    keepInTray = hasScalar (v, "tray") ? (bool) v["tray"] : true;
    if (hasClampableNumber (v, "vuRefIn"))
        vuRefIn = juce::jlimit (-30.0f, 0.0f, toFloat (v["vuRefIn"]));
    if (hasClampableNumber (v, "vuRefOut"))
        vuRefOut = juce::jlimit (-30.0f, 0.0f, toFloat (v["vuRefOut"]));
    recordBus = hasScalar (v, "recordBus") ? toInt (v["recordBus"]) : 2;
    recordingNumber = hasScalar (v, "session") ? juce::jmax (1, toInt (v["session"])) : 1;
    selectedStrip = hasScalar (v, "selected") ? juce::jlimit (0, 7, toInt (v["selected"])) : 0;

    // Only a full path names a folder; anything else keeps the one there is.
    if (hasScalar (v, "recordFolder"))
        if (const auto folder = v["recordFolder"].toString();
            folder.isNotEmpty() && juce::File::isAbsolutePath (folder))
            recordFolder = juce::File (folder);

    volumeKeys = hasScalar (v, "volumeKeys") ? (bool) v["volumeKeys"] : true;
    readRetroSettings (v["geriKayit"]);
    voicemeeterAsked = hasScalar (v, "vmSoruldu") && (bool) v["vmSoruldu"];
    setupDone = hasScalar (v, "kurulum") ? (bool) v["kurulum"] : true;

    if (hasScalar (v, "dinlemeCikis"))
        engine->listenOutputs.exchange (juce::jlimit (1, 3, toInt (v["dinlemeCikis"])), relaxed);

    engine->spatializer.readJson (v["uzamsal"]);
    readMidi (v["midi"]);

    auto setup = Engine::readSetupJson (v["engine"]);
    if (setup.masterType.isEmpty())
        return makeDefaultEngineSetup();
    if (! isPresent (v, "kalvorOutDefaults"))
        fillEmptyBusDevices (setup); // once, for files from before the B1/B2 default
    return setup;
}

void AppState::readRetroSettings (const juce::var& r)
{
    // A value that is no object is treated like a missing one: the settings stay.
    if (! isJsonObject (r))
        return;

    retroEnabled = hasScalar (r, "acik") && (bool) r["acik"];

    const int seconds = hasScalar (r, "sure") ? toInt (r["sure"]) : 0;
    retroSeconds = std::find (std::begin (retroLengths), std::end (retroLengths), seconds) != std::end (retroLengths)
                       ? seconds
                       : 300;

    if (hasScalar (r, "tus"))
    {
        retroHotKey = juce::jlimit (0, 255, toInt (r["tus"]));
        retroHotKeyModifiers = juce::jlimit (0, 7, hasScalar (r, "mod") ? toInt (r["mod"]) : 0);
    }

    if (hasScalar (r, "bus"))
        retroBus = juce::jlimit (-1, 3, toInt (r["bus"]));

    // Only a full path names a file; anything else leaves none.
    const auto last = r["sonDosya"];
    lastRetroFile = last.isString() && juce::File::isAbsolutePath (last.toString()) ? juce::File (last.toString())
                                                                                    : juce::File();
}

void AppState::readMidi (const juce::var& m)
{
    if (! isJsonObject (m))
        return;

    midiInputs.readJson (m["cihazlar"]);
    midi::readMacros (macros, m["makrolar"]);
    midiOutputs.readJson (m["cikislar"]);
    midi::readLedMeters (ledMeters, m["gostergeler"]);
    midiOutputs.logoEnabled = hasScalar (m, "logo") && ! m["logo"].isVoid() ? (bool) m["logo"] : true;
}

//==============================================================================
juce::String AppState::exportSettings (const juce::File& chosen) const
{
    const auto file = chosen.hasFileExtension ("kalvor") ? chosen : chosen.withFileExtension ("kalvor");
    const auto error = replaceFileWithText (file, formatStateText (toVar()), true);

    if (error.isEmpty())
        return "Ayarlar kaydedildi:\n" + file.getFullPathName();
    return fromUtf8 ("Dosya yazılamadı.") + "\n" + error;
}

juce::String AppState::importSettings (const juce::File& file, EngineSetup& setupToApply)
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    const auto parsed = parseStateText (file.loadFileAsString());
    if (! isJsonObject (parsed) || ! isPresent (parsed, "engine") || ! isPresent (parsed, "mix"))
        return fromUtf8 ("Bu dosya bir Kalvor Tessel ayar dosyası değil.");

    const auto asked = voicemeeterAsked;
    const auto done = setupDone;
    setupToApply = fromVar (parsed);
    voicemeeterAsked = asked;
    setupDone = done;
    return {};
}

} // namespace bramo::ui
