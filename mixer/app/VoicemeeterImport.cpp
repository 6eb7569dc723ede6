// The Voicemeeter import: finding and reading the outside program's settings
// file, and carrying strips, buses and the A2 device over to this desk.

#include "VoicemeeterImport.h"

#include "AppState.h"
#include "engine/DeviceNames.h"
#include "platform/Folders.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace bramo
{

// Appends the descendants of parent in document order, without parent itself. The list borrows its
// pointers, so the tree must outlive it.
void collectXmlElements (const juce::XmlElement& parent, juce::Array<const juce::XmlElement*>& list)
{
    // An explicit stack: the order of a recursive visit without its stack depth.
    std::vector<const juce::XmlElement*> pending;
    for (auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        pending.push_back (child);
    // The stack is emptied from the back, so the first child has to lie last. With A holding B and
    // C, followed by D, the list becomes A, B, C, D.
    std::reverse (pending.begin(), pending.end());

    while (! pending.empty())
    {
        const auto* e = pending.back();
        pending.pop_back();
        list.add (e);

        // Only the children pushed from here on are reversed; the elements already waiting below
        // the mark keep their order.
        const auto mark = pending.size();
        for (auto* child = e->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            pending.push_back (child);
        std::reverse (pending.begin() + (std::ptrdiff_t) mark, pending.end());
    }
}

} // namespace bramo

namespace bramo::ui
{

namespace
{
constexpr const char* rootTag = "VBAudioVoicemeeterSettings";
constexpr const char* unreadableText = "Voicemeeter ayar dosyası okunamadı.";

bool isNameChar (char c)
{
    // A plain char may be negative for the bytes of a multi-byte character. As unsigned they are
    // 128 or more and end the name.
    const auto u = (unsigned char) c;
    return u < 128
           && (juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) u) || c == '-' || c == '.' || c == ':'
               || c == '_');
}

bool isBlank (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

juce::String utf8 (const char* start, size_t length)
{
    // fromUTF8 takes an int length, so a larger size is held at INT_MAX instead of turning
    // negative in the cast.
    return juce::String::fromUTF8 (start, (int) juce::jmin (length, (size_t) INT_MAX));
}

// The deepest nesting of start tags, counted without parsing.
int nestingDepth (const char* s, size_t n)
{
    // For <a><b/></a> the depth goes 1, 2, 1, 0 and the result is 2. Stray end tags stop at 0,
    // since a negative depth would hide real nesting that follows.
    int depth = 0, deepest = 0;
    for (size_t i = 0; i < n; ++i)
    {
        if (s[i] == '<' && i + 1 < n)
        {
            if (s[i + 1] == '/')
                depth = juce::jmax (0, depth - 1);
            else if (isNameChar (s[i + 1]))
                deepest = juce::jmax (deepest, ++depth);
        }
        else if (s[i] == '/' && i + 1 < n && s[i + 1] == '>')
        {
            depth = juce::jmax (0, depth - 1);
        }
    }
    return deepest;
}

// JUCE's parser recurses once per nesting level and expands entities of a DTD
// without bound: such documents go to the tolerant reading instead.
bool suitsJuceParser (const juce::String& text)
{
    if (text.contains ("<!DOCTYPE") || text.contains ("<!ENTITY"))
        return false;
    return nestingDepth (text.toRawUTF8(), text.getNumBytesAsUTF8()) <= voicemeeterDepthLimit;
}

// Reads the file with JUCE's parser where that suits and with the tolerant scan otherwise. The
// result is null when the file is absent, too large or unreadable, or when neither reading yields
// the expected root.
std::unique_ptr<juce::XmlElement> readSettingsDocument (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > voicemeeterFileLimit)
        return {};

    juce::MemoryBlock bytes;
    // The size is checked again on the loaded bytes, because the file can grow between the first
    // check and the load.
    if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() > voicemeeterFileLimit)
        return {};
    const auto text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());

    std::unique_ptr<juce::XmlElement> root;
    if (suitsJuceParser (text))
    {
        // Parsed from the text, so a DTD could never make it read another file.
        juce::XmlDocument document (text);
        root = document.getDocumentElement();
    }
    // A document JUCE rejected, or one with another root tag, gets a second chance in the tolerant
    // scan, which only needs the settings tag to occur somewhere in the text.
    if (root == nullptr || ! root->hasTagName (rootTag))
        root = parseVoicemeeterSettings (text);
    if (root == nullptr || ! root->hasTagName (rootTag))
        return {};
    return root;
}

// JUCE's reading of an integer, but held at the int range instead of wrapping.
int intValue (const juce::String& text)
{
    const auto s = text.trimStart().toStdString();
    errno = 0;
    // strtoll stops at the first character that is no digit and gives 0 when there is none:
    // "12abc" is 12. It saturates on overflow, so 3000000000 ends as 2147483647 after the clamp
    // below.
    const long long v = std::strtoll (s.c_str(), nullptr, 10);
    return (int) juce::jlimit ((long long) INT_MIN, (long long) INT_MAX, v);
}

int intAttribute (const juce::XmlElement& e, const char* name, int missing = 0)
{
    // Only an absent attribute yields the missing value; one that is present but empty reads as 0.
    return e.hasAttribute (name) ? intValue (e.getStringAttribute (name)) : missing;
}

// A value that is no number (NaN) counts as missing; infinities are clamped.
double numberAttribute (const juce::XmlElement& e, const char* name, double missing = 0.0)
{
    if (! e.hasAttribute (name))
        return missing;
    const double v = e.getDoubleAttribute (name, missing);
    return std::isnan (v) ? missing : v;
}

float clamped (double v, double low, double high)
{
    return (float) juce::jlimit (low, high, v);
}
} // namespace

//==============================================================================
juce::File findVoicemeeterSettingsFile()
{
    // The order matters only for files of equal age, where the earlier name wins.
    static const char* const names[] = { "VoicemeeterPotato_LastSettings.xml", "VoicemeeterBanana_LastSettings.xml",
                                         "VoicemeeterStandard_LastSettings.xml", "Voicemeeter_LastSettings.xml" };

    const auto folder = juce::File (juce::String (platform::userFolder ("XDG_DOCUMENTS_DIR", "Documents")))
                            .getChildFile ("Voicemeeter");

    juce::File result;
    for (auto* name : names)
    {
        const auto file = folder.getChildFile (name);
        if (! file.existsAsFile())
            continue;
        // The newest file is kept. A candidate also replaces a chosen file that has disappeared in
        // the meantime; with no file at all the result stays an empty File.
        if (result == juce::File() || ! result.existsAsFile()
            || file.getLastModificationTime().toMilliseconds() > result.getLastModificationTime().toMilliseconds())
            result = file;
    }
    return result;
}

// The answer comes from the file name alone and steers sizeVoicemeeterImport: "Potato" and
// "Banana" have fixed sizes there, while the plain name leads to counting labels.
juce::String voicemeeterEditionName (const juce::File& file)
{
    const auto name = file.getFileName();
    if (name.containsIgnoreCase ("Potato"))
        return "Potato";
    if (name.containsIgnoreCase ("Banana"))
        return "Banana";
    return "Voicemeeter";
}

juce::String unescapeXmlText (const juce::String& text)
{
    // The ampersand has to be replaced last. "&amp;lt;" stands for the text "&lt;"; replaced
    // first, it would be unescaped a second time into "<".
    return text.replace ("&lt;", "<")
        .replace ("&gt;", ">")
        .replace ("&quot;", "\"")
        .replace ("&apos;", "'")
        .replace ("&amp;", "&");
}

namespace
{
// A forgiving scan over the bytes of a settings text: every position it
// returns is n when the text ends first.
struct TagScan
{
    // Borrowed bytes: the string they come from must stay alive and unchanged during the scan.
    const char* s;
    size_t n;

    size_t skipBlanks (size_t k) const
    {
        while (k < n && isBlank (s[k]))
            ++k;
        return k;
    }

    // Returns k itself when no name starts there, which the callers use as their test for a
    // missing name.
    size_t readName (size_t k) const
    {
        while (k < n && isNameChar (s[k]))
            ++k;
        return k;
    }

    size_t find (size_t from, char c) const
    {
        while (from < n && s[from] != c)
            ++from;
        return from;
    }
};

// Reads a start tag's attributes from k into the element and returns where the
// scan goes on; open tells whether the tag ended with ">", so it may have text.
size_t readAttributes (const TagScan& scan, size_t k, juce::XmlElement& element, bool& open)
{
    const char* s = scan.s;
    const size_t n = scan.n;
    // Only a closing ">" sets this to true. A self-closed tag, one cut short by "<" and the end of
    // the text leave it false, so no text is read for them.
    open = false;
    while (k < n)
    {
        k = scan.skipBlanks (k);
        if (k >= n)
            break;
        if (s[k] == '>')
        {
            open = true;
            return k + 1;
        }
        if (s[k] == '/' && k + 1 < n && s[k + 1] == '>')
            return k + 2;
        if (s[k] == '<')
            break; // a start tag cut short: the next element begins here

        // Each round moves k forward, since a name takes at least one byte and a stray character
        // is stepped over below; malformed text therefore cannot hold the loop.
        const size_t attrEnd = scan.readName (k);
        if (attrEnd == k)
        {
            ++k; // a character that belongs nowhere
            continue;
        }
        const auto attrName = utf8 (s + k, attrEnd - k);

        // k already stands on what follows the name, so a dropped attribute does not harm the next
        // one: in <a b c="1"> b is dropped and c is read.
        k = scan.skipBlanks (attrEnd);
        if (k >= n || s[k] != '=')
            continue; // no "=": the attribute is dropped
        k = scan.skipBlanks (k + 1);
        if (k >= n || (s[k] != '"' && s[k] != '\''))
            continue; // no quotation mark: dropped

        // The value ends at the same kind of quotation mark that opened it, so "it's" keeps its
        // apostrophe, and a ">" inside the value does not end the tag.
        const size_t close = scan.find (k + 1, s[k]);
        if (close >= n)
            return n; // an unterminated value ends the text
        // Unescaping comes after the cut, so an &quot; inside the value cannot end it early. A
        // repeated attribute takes the later value.
        element.setAttribute (attrName, unescapeXmlText (utf8 (s + k + 1, close - k - 1)));
        k = close + 1;
    }
    return k;
}

// The text of an open element whose end tag follows it.
void readElementText (const TagScan& scan, size_t k, juce::XmlElement& element)
{
    // Text counts only when the next tag is an end tag: <L>Mic</L> gives "Mic", while text in
    // front of a child element is left out. Blank text adds no node.
    const size_t next = scan.find (k, '<');
    if (next < scan.n && next + 1 < scan.n && scan.s[next + 1] == '/')
    {
        const auto inner = utf8 (scan.s + k, next - k);
        if (inner.trim().isNotEmpty())
            element.addChildElement (juce::XmlElement::createTextElement (unescapeXmlText (inner)));
    }
}
} // namespace

// The tolerant reading gives a flat tree: the elements become direct children of a new root in
// text order, the settings tag itself among them. The lost nesting does not matter to the import,
// which looks elements up in the flat list from collectXmlElements. The result is null when the
// settings tag does not occur.
std::unique_ptr<juce::XmlElement> parseVoicemeeterSettings (const juce::String& text)
{
    if (! text.contains ("<VBAudioVoicemeeterSettings"))
        return {};

    auto root = std::make_unique<juce::XmlElement> (rootTag);
    // Appending walks the child list; the children are gathered here and
    // prepended in reverse at the end, so the scan stays linear.
    juce::OwnedArray<juce::XmlElement> found;
    const TagScan scan { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    const char* s = scan.s;
    const size_t n = scan.n;
    int elements = 0;

    size_t i = 0;
    // At the element limit the scan stops, and what has been gathered so far is still returned.
    while (i < n && elements < voicemeeterElementLimit)
    {
        const size_t lt = scan.find (i, '<');
        if (lt >= n)
            break;

        size_t k = lt + 1;
        // End tags, declarations and comments are skipped up to the next ">"; without one the scan
        // is over.
        if (k < n && (s[k] == '!' || s[k] == '/' || s[k] == '?'))
        {
            const size_t gt = scan.find (k, '>');
            i = gt >= n ? n : gt + 1;
            continue;
        }

        const size_t nameEnd = scan.readName (k);
        // A "<" without a name behind it is plain text, so the search resumes one byte later.
        if (nameEnd == k)
        {
            i = lt + 1;
            continue;
        }

        auto* element = found.add (new juce::XmlElement (utf8 (s + k, nameEnd - k)));
        ++elements;

        bool open = false;
        k = readAttributes (scan, nameEnd, *element, open);
        if (open)
            readElementText (scan, k, *element);
        // The scan resumes right after the start tag, not after its text, so child elements are
        // found as well.
        i = k;
    }

    // Taking from the end moves nothing in the array, and prepending from last to first restores
    // the text order. Ownership passes from the array to the root.
    for (int e = found.size(); --e >= 0;)
        root->prependChildElement (found.removeAndReturn (e));
    return root;
}

//==============================================================================
struct AppState::VoicemeeterImport
{
    // Pointers into the tree that importVoicemeeterSettings holds; they are valid only while that
    // root lives.
    juce::Array<const juce::XmlElement*> elements;
    // The numbers of hardware strips, virtual strips and hardware buses. These defaults stand when
    // a standard file has no strip label to count.
    int p = 5, v = 3, b = 5;
    // A working copy: sources and the A2 device are changed here and reach the engine together
    // through applyEngineSetup.
    EngineSetup setup;
    juce::String lookupType;
    juce::StringArray missing;
    // May be null. a1Flag is true only when it is not, so code that has tested the flag may
    // dereference it.
    const juce::XmlElement* a1Output = nullptr;
    bool a1Flag = false;
    int stripsCarried = 0;

    // The first element of the tag with this index that carries the attribute.
    const juce::XmlElement* find (const char* tag, int index, const char* attribute) const
    {
        // The presence of the index is tested first, because an absent one would read as 0.
        for (auto* e : elements)
            if (e->hasTagName (tag) && e->hasAttribute ("index") && intValue (e->getStringAttribute ("index")) == index
                && e->hasAttribute (attribute))
                return e;
        return nullptr;
    }
};

// Translates a device name from the settings into one the engine lists under the lookup type. An
// empty name or "-" means no device and is not noted; a name without a match goes into the list of
// missing devices and gives an empty result.
juce::String AppState::findDeviceByVoicemeeterName (VoicemeeterImport& context, const juce::String& name, bool inputs)
{
    if (name.isEmpty() || name == "-")
        return {};

    // The whole list is searched for an exact match first. Looking for "Mic" among "Mic 2" and
    // "Mic", a single loose pass would settle on "Mic 2".
    const auto names = engine->getDeviceNames (context.lookupType, inputs);
    for (const auto& d : names)
        if (d == name)
            return d;
    // Either name may contain the other, as one side may add or cut words. Empty device names are
    // passed over, since an empty text can count as part of any name.
    for (const auto& d : names)
        if (d.isNotEmpty() && (d.containsIgnoreCase (name) || name.containsIgnoreCase (d)))
            return d;

    context.missing.add (name);
    return {};
}

// Carries strip s of the settings, counted from 1, to strip c of the desk, counted from 0. Level,
// balance and label each depend on their own element; where it is absent the desk keeps its value.
void AppState::applyVoicemeeterStrip (VoicemeeterImport& context, int s, int c, bool isVirtual)
{
    // Relaxed order is enough for values that stand alone, but another thread may see some of a
    // strip's new values before the others.
    constexpr auto relaxed = std::memory_order_relaxed;
    auto& strip = engine->strips[(size_t) c];

    if (const auto* e = context.find ("Strip", s, "dblevel"))
    {
        strip.levelDb.exchange (clamped (numberAttribute (*e, "dblevel"), -60.0, 12.0), relaxed);
        strip.mute.exchange ((std::uint8_t) (intAttribute (*e, "mute") != 0), relaxed);
        strip.solo.exchange ((std::uint8_t) (intAttribute (*e, "solo") != 0), relaxed);

        // Bit k stands for output k as numbered in applyVoicemeeterBuses: busa with busb gives 1 +
        // 4 = 5. The mask replaces the old one, so a missing attribute clears its connection.
        std::uint32_t mask = 0;
        if (intAttribute (*e, "busa") != 0)
            mask |= 1;
        if (intAttribute (*e, "busa2") != 0)
            mask |= 2;
        if (intAttribute (*e, "busb") != 0)
            mask |= 4;
        if (intAttribute (*e, "busb2") != 0)
            mask |= 8;
        strip.busMask.exchange (mask, relaxed);

        applyVoicemeeterDynamics (context, s, strip, intAttribute (*e, "prg_c"), intAttribute (*e, "prg_g"));
    }

    // A separate search, since the panel values may sit in another Strip element than the level.
    if (const auto* e = context.find ("Strip", s, "paneltype"))
    {
        const double x = intAttribute (*e, "paneltype") == 1 ? numberAttribute (*e, "Panel3Dx")
                                                             : numberAttribute (*e, "ColorPanelx");
        // Doubling stretches the position to the range of the balance: 0.25 becomes 0.5, and from
        // 0.5 on it stays at 1.
        strip.balance.exchange (clamped (2.0 * x, -1.0, 1.0), relaxed);
    }

    // Labels of virtual strips count from 1 again: with five hardware strips, strip 6 looks for
    // LabelVirtualStrip1.
    const auto labelTag = isVirtual ? "LabelVirtualStrip" + juce::String (s - context.p)
                                    : "LabelStrip" + juce::String (s);
    for (auto* e : context.elements)
        if (e->getTagName() == labelTag)
            if (const auto label = e->getAllSubText().trim(); label.isNotEmpty())
                trackNames[(size_t) c] = label;

    ++context.stripsCarried;
    if (! isVirtual)
        applyVoicemeeterInput (context, s, c);
}

// The compressor and the gate, each carried only where the strip turned it up.
void AppState::applyVoicemeeterDynamics (const VoicemeeterImport& context, int s, Strip& strip, int compAmount,
                                         int gateAmount)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto* comp = context.find ("StripComp", s, "threshold");
    // Both the element and a positive amount are needed. Otherwise the compressor is only switched
    // off and its other settings stay as they were.
    if (comp != nullptr && compAmount > 0)
    {
        strip.komp_acik.exchange (1, relaxed);
        strip.komp_esik_db.exchange (clamped (numberAttribute (*comp, "threshold"), -60.0, 0.0), relaxed);
        // The larger of two ratios counts: amount 5 gives 5 * 0.3 + 1 = 2.5, which a comprate of 4
        // overrides and one of 2 does not.
        const double ratio = juce::jmax (compAmount * 0.3 + 1.0, numberAttribute (*comp, "comprate"));
        strip.komp_oran.exchange (clamped (ratio, 1.0, 20.0), relaxed);
        strip.komp_kazanc_db.exchange (clamped (numberAttribute (*comp, "gainout"), 0.0, 24.0), relaxed);
        // Attack and release fall back to 10 and 150 ms, as the usual fallback of 0 would be
        // clamped to the shortest time.
        strip.komp_atak_ms.exchange (clamped (numberAttribute (*comp, "attack", 10.0), 0.5, 100.0), relaxed);
        strip.komp_birakma_ms.exchange (clamped (numberAttribute (*comp, "release", 150.0), 20.0, 1000.0), relaxed);
    }
    else
    {
        strip.komp_acik.exchange (0, relaxed);
    }

    const auto* gate = context.find ("StripGate", s, "thresin");
    if (gate != nullptr && gateAmount >= 1)
    {
        strip.gate_acik.exchange (1, relaxed);
        strip.gate_esik_db.exchange (clamped (numberAttribute (*gate, "thresin"), -79.0, 0.0), relaxed);
    }
    else
    {
        strip.gate_acik.exchange (0, relaxed);
    }
}

// A hardware strip's input: the device Voicemeeter named, or the inputs of the
// ASIO driver that is also the master.
void AppState::applyVoicemeeterInput (VoicemeeterImport& context, int s, int c)
{
    const auto* input = context.find ("InputDev", s, "name");
    const auto name = input != nullptr ? input->getStringAttribute ("name") : juce::String();
    auto& source = context.setup.sources[(size_t) c];

    // A named device that cannot be found leaves the source as it was; the ASIO inputs are tried
    // only when no device is named.
    if (name.isNotEmpty() && name != "-")
    {
        const auto found = findDeviceByVoicemeeterName (context, name, true);
        if (found.isNotEmpty())
        {
            source.type = context.lookupType;
            source.device = found;
            source.channel = 0;
            source.stereo = true;
            source.dawMix = -1;
        }
    }
    else if (context.a1Flag && context.setup.masterType == "ASIO")
    {
        // The strip's inputs on the ASIO driver that is also the desk's master.
        const int left = intAttribute (*context.a1Output, ("patch" + juce::String (2 * s - 1)).toRawUTF8());
        // Each strip has a pair of patch numbers: strip 3 reads patch5 as its left and patch6 as
        // its right.
        const int right = intAttribute (*context.a1Output, ("patch" + juce::String (2 * s)).toRawUTF8());
        // Patch numbers count from 1, so 0 or a missing one means no input and the source stays.
        if (left > 0)
        {
            source.type = {};
            source.device = EngineSetup::masterDeviceName;
            source.channel = left - 1;
            // Stereo needs neighbouring channels: 3 and 4 give channel 2 in stereo, 3 and 7 give
            // channel 2 alone. The INT_MAX test keeps left + 1 from overflowing, as intValue can
            // return that limit.
            source.stereo = left < INT_MAX && right == left + 1;
            source.dawMix = -1;
        }
    }
}

// Returns false with a message, before changing anything, when the settings cannot be read.
// Otherwise it carries the strips and buses over, applies the setup, stores the scene, saves and
// returns true with a report in text.
bool AppState::importVoicemeeterSettings (const juce::File& file, juce::String& text)
{
    const auto root = readSettingsDocument (file);
    if (root == nullptr)
    {
        text = fromUtf8 (unreadableText);
        return false;
    }

    VoicemeeterImport context;
    collectXmlElements (*root, context.elements);

    const auto edition = voicemeeterEditionName (file);
    // The sizes must be known before the strips are carried, because virtual strips are numbered
    // after the hardware ones.
    sizeVoicemeeterImport (context, edition);

    context.setup = engine->setup;
    context.lookupType = context.setup.secondaryType.isNotEmpty() ? context.setup.secondaryType
                                                                  : engine->getDefaultDeviceTypeName();

    // Both A1 values have to be set before the strip loops, where applyVoicemeeterInput reads
    // them.
    context.a1Output = context.find ("OutputDev", 1, "type");
    context.a1Flag = context.a1Output != nullptr && intAttribute (*context.a1Output, "type") == 256;

    // The desk takes at most five hardware and three virtual strips. context.p itself stays
    // uncapped, as it fixes where the virtual strips begin in the settings.
    const int hardware = juce::jmin (context.p, 5);
    const int virtuals = juce::jmin (context.v, 3);
    for (int s = 1; s <= hardware; ++s)
        applyVoicemeeterStrip (context, s, s - 1, false);
    // Virtual strips land on desk strips 5 to 7 whatever the edition: for Banana, j = 1 takes
    // settings strip 4 to desk strip 5.
    for (int j = 1; j <= virtuals; ++j)
        applyVoicemeeterStrip (context, context.p + j, 4 + j, true);

    applyVoicemeeterBuses (context);

    // This comes after strips and buses, since both write into the copied setup.
    applyEngineSetup (context.setup);

    // The mix is captured after the import, so the current scene holds the new values; an index
    // outside the list stores nothing.
    if (currentScene >= 0 && currentScene < (int) sceneMixes.size())
        sceneMixes[(size_t) currentScene] = captureMix();
    (void) save(); // a failure is reported through the state's own notice

    text = voicemeeterReport (context, edition);
    return true;
}

void AppState::sizeVoicemeeterImport (VoicemeeterImport& context, const juce::String& edition)
{
    // Voicemeeter writes a label element only for a label the user set, so the
    // labels tell the size of nothing; the file name tells the edition. Only the
    // standard edition's files are sized by their labels.
    auto setSize = [&context] (int hardwareStrips, int virtualStrips, int hardwareBuses) {
        context.p = hardwareStrips;
        context.v = virtualStrips;
        context.b = hardwareBuses;
    };
    if (edition == "Potato")
        setSize (5, 3, 5);
    else if (edition == "Banana")
        setSize (3, 2, 3);
    else
    {
        int p = 0, v = 0, b = 0;
        for (auto* e : context.elements)
        {
            const auto tag = e->getTagName();
            if (tag.startsWith ("LabelStrip"))
                ++p;
            else if (tag.startsWith ("LabelVirtualStrip"))
                ++v;
            else if (tag.startsWith ("LabelBus"))
                ++b;
        }
        // Without a LabelStrip element the defaults stay. Otherwise all three counts are taken,
        // zeros included: two strip labels and one virtual label give 2, 1, 0.
        if (p > 0)
            setSize (p, v, b);
    }
}

// The output levels and mutes, and the A2 device.
void AppState::applyVoicemeeterBuses (VoicemeeterImport& context)
{
    // The B buses are numbered after the hardware buses: b = 3 gives 1, 2, 4, 5 and b = 5 gives 1,
    // 2, 6, 7.
    const int busNumbers[] = { 1, 2, context.b + 1, context.b + 2 };
    for (int k = 0; k < 4; ++k)
    {
        // A bus without a matching element leaves its output's level and mute alone.
        if (const auto* e = context.find ("Bus", busNumbers[k], "BusMode"))
        {
            auto& out = engine->outputs[(size_t) k];
            out.levelDb.exchange (clamped (numberAttribute (*e, "dblevel"), -60.0, 12.0), std::memory_order_relaxed);
            out.mute.exchange ((std::uint8_t) (intAttribute (*e, "mute") != 0), std::memory_order_relaxed);
        }
    }

    if (const auto* a2 = context.find ("OutputDev", 2, "name"))
    {
        const auto found = findDeviceByVoicemeeterName (context, a2->getStringAttribute ("name"), false);
        // Without a match the desk keeps its second output device, and the name, unless empty or
        // "-", appears in the report.
        if (found.isNotEmpty())
        {
            context.setup.busTypes[1] = context.lookupType;
            context.setup.busDevices[1] = found;
        }
    }
}

juce::String AppState::voicemeeterReport (const VoicemeeterImport& context, const juce::String& edition)
{
    juce::StringArray lines;
    lines.add ("Voicemeeter " + edition + fromUtf8 (" ayarları aktarıldı: ") + juce::String (context.stripsCarried)
               + fromUtf8 (" kanal, A1 / A2 / B1 / B2 seviyeleri, bağlantılar, adlar, gate / kompresör."));
    // Potato and Banana meet this through their 5 and 3 hardware buses; a standard file counted as
    // 2, 1, 2 does not.
    if (context.b > 2 || context.v > 2)
        lines.add (fromUtf8 ("Kalvor Tessel'te olmayan A3-A5 / B3 çıkışlarına giden bağlantılar aktarılmadı."));
    lines.add (fromUtf8 ("A1 ana çıkış ve EQ ayarları değiştirilmedi."));
    if (! context.missing.isEmpty())
        lines.add ("Bulunamayan cihazlar: " + context.missing.joinIntoString (", "));

    return lines.joinIntoString ("\n");
}

} // namespace bramo::ui
