// The MIDI page's left column: the device cards with their switches and the
// logo row, and the live monitor below them.
#include "ui/pages/midi/MidiSayfasi.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/PaintRoutines.h"
#include "ui/widgets/Palette.h"

#include "engine/DeviceNames.h"
#include "midi/ControllerProfile.h"

#include <cmath>

namespace bramo::ui
{

namespace midipage
{

// The result doubles as a page coordinate: the y where the last card ends, or the empty-list well.
// Cards start at 74 and are 110 apart but 100 tall, so one device gives 110 + 64 = 174, the bottom
// of a card spanning 74 to 174. Three give 394, and four or more give 418 because the footer line
// needs 24 more. The column's frame, the logo row, the wheel areas and the monitor are all placed
// from this number.
float deviceCardsHeight (int n)
{
    if (n <= 0)
        return 138.0f;
    const int shown = juce::jmin (n, 3);
    return 110.0f * (float) shown + 64.0f + (n > 3 ? 24.0f : 0.0f);
}

// The highest scroll leaves the last three devices in view: five devices allow 0 to 2. With three
// or fewer the inner jmax turns the negative limit into 0, so the limits never cross.
int clampDeviceScroll (int scroll, int n)
{
    return juce::jlimit (0, juce::jmax (n - 3, 0), scroll);
}

juce::String deviceStatusText (const MidiDeviceEntry& e)
{
    // An unplugged device ends here, so its enabled flags are not mentioned even when they are
    // still set.
    if (! e.isPresent())
        return fromUtf8 ("Takılı değil");

    juce::StringArray parts;
    if (e.inputEnabled)
        parts.add ("dinleniyor");
    if (e.outputEnabled)
    {
        const auto profile = midi::detectControllerProfile (e.outputName);
        // An RGB controller, or one whose layout is 1, 2 or 3, has its profile name added in
        // brackets. Other outputs get the plain wording.
        const bool grid = profile.rgb || (profile.layout >= 1 && profile.layout <= 3);
        parts.add (grid ? fromUtf8 ("ışıklar açık (") + profile.name + ")" : fromUtf8 ("ışıklar açık"));
    }
    return fromUtf8 ("Bağlı · ")
           + (parts.isEmpty() ? fromUtf8 ("kullanılmıyor") : parts.joinIntoString (fromUtf8 (" · ")));
}

// Expects a scroll that is already clamped, as paintDeviceCards passes it. The scroll counts from
// 0 and the text from 1, so scroll 2 of 5 devices reads 3–5 / 5.
juce::String deviceFooterText (int scroll, int n)
{
    if (n <= 3)
        return {};
    return juce::String (scroll + 1) + fromUtf8 ("–") + juce::String (juce::jmin (scroll + 3, n)) + " / "
           + juce::String (n) + fromUtf8 (" cihaz · tekerlekle kaydır");
}

namespace
{
// The left and top edges belong to the box, the right and bottom edges do not, so boxes that share
// an edge never both claim a point.
bool inside (juce::Point<float> p, float x0, float y0, float x1, float y1)
{
    return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
}
} // namespace

// Works on geometry alone: a switch drawn as unavailable is reported like the others, so the
// device's capabilities are not judged here.
std::optional<DeviceSwitchHit> deviceSwitchAt (juce::Point<float> p, int scroll, int n)
{
    // Clamped in the same way as when painting, so the index found belongs to the card drawn at
    // that place even if the stored scroll is out of date.
    scroll = clampDeviceScroll (scroll, n);
    for (int i = 0; i < 3 && scroll + i < n; ++i)
    {
        const float top = 74.0f + 110.0f * (float) i;
        // These bounds repeat the boxes paintDeviceCard hands to paintDeviceSwitch (x 44 and 190,
        // 138 wide, 58 below the card's top, 30 high) and must change with them. On the first
        // card, top 74, both switches span y 132 to 162. The 8 pixels between them hit nothing.
        if (inside (p, 44.0f, top + 58.0f, 182.0f, top + 88.0f))
            return DeviceSwitchHit { scroll + i, false };
        if (inside (p, 190.0f, top + 58.0f, 328.0f, top + 88.0f))
            return DeviceSwitchHit { scroll + i, true };
    }
    return std::nullopt;
}

// The tab is decided before the point because the areas overlap: the meter grid starts at x 16,
// where the device column stands on tab 0. Tabs other than 0 and 1 have no wheel area.
WheelArea wheelAreaAt (juce::Point<float> p, int tab, float h)
{
    if (tab == 0)
    {
        // h + 74 is the bottom edge of the device panel, which starts at 16 and is h + 58 high.
        if (inside (p, 16.0f, 16.0f, 356.0f, h + 74.0f))
            return WheelArea::devices;
        if (inside (p, 372.0f, 70.0f, 1085.0f, 724.0f))
            return WheelArea::macroList;
        if (inside (p, 1101.0f, 16.0f, 1501.0f, 724.0f))
            return WheelArea::targets;
    }
    else if (tab == 1 && inside (p, 16.0f, 70.0f, 1015.0f, 724.0f))
    {
        return WheelArea::meterGrid;
    }
    return WheelArea::none;
}

int monitorLineCapacity (float h)
{
    const float top = h + 90.0f;
    int n = 0;
    // This is the condition under which paintMonitor keeps drawing rows, so the two must stay
    // equal. A line counts when its 22 pixels end 10 or more above the panel's bottom at 724. With
    // one device h is 174, the first line starts at 312, and 16 lines fit; with four devices h is
    // 418 and 6 fit.
    while (top + 48.0f + 24.0f * (float) n + 22.0f <= 724.0f - 10.0f)
        ++n;
    return n;
}

float monitorLineAlpha (int index)
{
    return juce::jmax (1.0f - 0.1f * (float) index, 0.3f);
}

TagRoles monitorTagRoles (const juce::String& tag)
{
    // The match is exact and case-sensitive; any other tag takes the neutral pair.
    if (tag == "CC")
        return { pal::accentTint, pal::accent };
    return { pal::buttonHover, pal::text };
}

} // namespace midipage

namespace
{
// The ink of an available switch that is off: two fifths of the way from the dim to the secondary
// text colour, which keeps it apart from the half-transparent ink of an unavailable one.
juce::Colour faded()
{
    return pc (pal::dimText).interpolatedWith (pc (pal::secondaryText), 0.4f);
}
} // namespace

void MidiSayfasi::paintDeviceCards (juce::Graphics& g)
{
    // The clock and the device list are read once for the whole column, so the height, the count
    // and the cards agree and each card's activity is judged at the same moment.
    const double now = clock();
    const auto devices = listDevices();
    const int n = (int) devices.size();
    const float h = midipage::deviceCardsHeight (n);

    drawCard (g, { 16.0f, 16.0f, 340.0f, h + 58.0f }, 10.0f, false);
    paintDeviceCardsTitle (g, devices);

    if (n == 0)
    {
        drawWell (g, { 32.0f, 74.0f, 308.0f, 64.0f }, 8.0f);
        g.setColour (pc (pal::secondaryText));
        g.setFont (makeFont (12.5f, 0, false, 0.0f));
        g.drawFittedText (fromUtf8 ("Bağlı MIDI cihazı yok. Cihazı USB'ye tak; birkaç saniye içinde burada görünür."),
                          { 46, 82, 280, 48 }, juce::Justification::centredLeft, 3, 1.0f);
    }
    else
    {
        // Painting writes the clamped value back to the member, because the list may have shrunk
        // since the last scroll: scroll 2 with five devices becomes 1 once four are left. The
        // footer below relies on this.
        deviceScroll = midipage::clampDeviceScroll (deviceScroll, n);
        for (int i = 0; i < 3 && deviceScroll + i < n; ++i)
            paintDeviceCard (g, devices[(size_t) (deviceScroll + i)], 74.0f + 110.0f * (float) i, now);

        if (n > 3)
        {
            g.setColour (pc (pal::dimText));
            g.setFont (makeFont (11.5f, 0, false, 0.0f));
            g.drawText (midipage::deviceFooterText (deviceScroll, n),
                        juce::Rectangle<float> (32.0f, h - 20.0f, 308.0f, 16.0f), juce::Justification::centredLeft,
                        true);
        }
    }
    paintLogoLightsRow (g, h + 12.0f);
}

// "CİHAZLAR" and, with any device listed, the pill saying how many are plugged in.
void MidiSayfasi::paintDeviceCardsTitle (juce::Graphics& g, const std::vector<MidiDeviceEntry>& devices)
{
    const auto titleFont = makeFont (13.0f, 2, false, 0.12f);
    const auto title = fromUtf8 ("CİHAZLAR");
    g.setFont (titleFont);
    g.setColour (pc (pal::text));
    g.drawText (title, juce::Rectangle<float> (32.0f, 32.0f, 120.0f, 30.0f), juce::Justification::centredLeft, true);
    if (devices.empty())
        return;

    int present = 0;
    // Counts the whole list, including devices scrolled out of view. With devices listed but none
    // plugged in, the pill reads 0 and turns grey.
    for (const auto& d : devices)
        present += d.isPresent() ? 1 : 0;
    const auto text = juce::String (present) + fromUtf8 (" bağlı");
    const auto pillFont = makeFont (11.0f, 1, false, 0.0f);
    // The pill follows the measured title, which starts at 32, with a gap of 10. Its own text gets
    // 7 pixels of padding on either side.
    const juce::Rectangle<float> pill (textWidth (titleFont, title) + 42.0f, 38.0f, textWidth (pillFont, text) + 14.0f,
                                       18.0f);
    g.setColour (pc (present >= 1 ? pal::accent : pal::border));
    g.fillRoundedRectangle (pill, 9.0f);
    g.setFont (pillFont);
    g.setColour (pc (present >= 1 ? pal::textOnAccent : pal::secondaryText));
    g.drawText (text, pill, juce::Justification::centred, false);
}

// One device's card with its top at t.
void MidiSayfasi::paintDeviceCard (juce::Graphics& g, const MidiDeviceEntry& d, float t, double now)
{
    // Drives the card's face, border, glyph, name and status dot together: a device that is
    // plugged in but unused looks as muted as an absent one.
    const bool lit = d.isPresent() && d.isInUse();

    g.setColour (pc (lit ? pal::buttonFace : pal::alternate));
    g.fillRoundedRectangle (32.0f, t, 308.0f, 100.0f, 8.0f);
    g.setColour (pc (lit ? pal::strongBorder : pal::border));
    g.drawRoundedRectangle (32.5f, t + 0.5f, 307.0f, 99.0f, 8.0f, 1.0f);

    // The icon's square glows for 150 ms after a message, provided the input is open.
    // lastMessageMs must come from the same millisecond clock as now, or the difference means
    // nothing. The state is worked out at paint time, so the glow goes out with the first repaint
    // after that span.
    const bool active = d.inputOpen && now - d.lastMessageMs < 150.0;
    g.setColour (pc (active ? pal::accentTint : pal::well));
    g.fillRoundedRectangle (44.0f, t + 12.0f, 36.0f, 36.0f, 8.0f);
    g.setColour (pc (active ? pal::accent : pal::strongBorder));
    g.drawRoundedRectangle (44.5f, t + 12.5f, 35.0f, 35.0f, 8.0f, 1.0f);
    drawPadGlyph (g, { 53.0f, t + 21.0f, 18.0f, 18.0f }, pc (lit ? pal::accent : pal::dimText), 1.8f);

    g.setColour (pc (lit ? pal::text : pal::secondaryText));
    g.setFont (makeFont (14.0f, 1, false, 0.0f));
    // The name stays on one line and may be squeezed to 75% of its width before it is cut short.
    // The cast loses nothing, since card tops are whole numbers (74, 184, 294).
    g.drawFittedText (d.name, { 90, (int) t + 13, 238, 18 }, juce::Justification::centredLeft, 1, 0.75f);

    g.setColour (pc (lit ? pal::accent : pal::strongBorder));
    g.fillEllipse (90.0f, t + 37.0f, 7.0f, 7.0f);
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (11.5f, 0, false, 0.0f));
    g.drawFittedText (midipage::deviceStatusText (d), { 103, (int) t + 32, 226, 16 }, juce::Justification::centredLeft,
                      1, 0.75f);

    // The enabled flag sets the switch's on state, while hasInput or hasOutput decides whether it
    // looks usable. Both boxes are mirrored in deviceSwitchAt.
    paintDeviceSwitch (g, { 44.0f, t + 58.0f, 138.0f, 30.0f }, fromUtf8 ("DİNLE"), d.inputEnabled, d.hasInput);
    paintDeviceSwitch (g, { 190.0f, t + 58.0f, 138.0f, 30.0f }, fromUtf8 ("IŞIK"), d.outputEnabled, d.hasOutput);
}

// The rule and texts of the logo lights' row, from y0 down; the switch is a child.
void MidiSayfasi::paintLogoLightsRow (juce::Graphics& g, float y0)
{
    g.setColour (pc (pal::border));
    // Rounded down to a whole pixel so that the one-pixel rule is not smeared over two rows.
    g.fillRect (32.0f, std::floor (y0), 308.0f, 1.0f);
    g.setColour (pc (pal::text));
    g.setFont (makeFont (13.0f, 1, false, 0.0f));
    g.drawText (fromUtf8 ("Logo ışıkları"), juce::Rectangle<float> (32.0f, y0 + 10.0f, 250.0f, 18.0f),
                juce::Justification::centredLeft, true);
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (11.5f, 0, false, 0.0f));
    g.drawText (fromUtf8 ("Açılışta ve Orrin'ya bağlanınca"), juce::Rectangle<float> (32.0f, y0 + 29.0f, 250.0f, 16.0f),
                juce::Justification::centredLeft, true);
}

void MidiSayfasi::paintDeviceSwitch (juce::Graphics& g, juce::Rectangle<float> b, const juce::String& label, bool on,
                                     bool available)
{
    // The half-pixel inset puts the one-pixel stroke on whole pixels. The jmax keeps the size from
    // going negative for a box narrower or lower than one pixel.
    const juce::Rectangle<float> outline (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (b.getWidth() - 1.0f, 0.0f),
                                          juce::jmax (b.getHeight() - 1.0f, 0.0f));
    juce::Colour ink;
    if (available)
    {
        const bool hovered = isHovered (b);
        // On wins over hover, so pointing at a switch that is already on leaves its fill
        // unchanged.
        if (on)
        {
            g.setColour (pc (pal::buttonFace).interpolatedWith (pc (pal::accent), 0.05f));
            g.fillRoundedRectangle (b, 6.0f);
        }
        else if (hovered)
        {
            g.setColour (pc (pal::buttonFace).withAlpha (0.6f));
            g.fillRoundedRectangle (b, 6.0f);
        }
        g.setColour (pc (on ? pal::accent : pal::strongBorder));
        g.drawRoundedRectangle (outline, 6.0f, 1.0f);
        ink = on ? pc (pal::accent) : faded();
    }
    else
    {
        // Here the on state and the pointer are both ignored: an unavailable switch looks the same
        // whatever its stored setting.
        g.setColour (pc (pal::border).withMultipliedAlpha (0.5f));
        g.drawRoundedRectangle (outline, 6.0f, 1.0f);
        ink = pc (pal::dimText).withMultipliedAlpha (0.5f);
    }
    g.setColour (ink);
    g.setFont (makeFont (11.5f, 1, false, 0.06f));
    g.drawText (label, b, juce::Justification::centred, true);
}

void MidiSayfasi::paintMonitor (juce::Graphics& g)
{
    const float h = deviceCardsHeight();
    const float cy = h + 90.0f, cb = 724.0f;
    // The top moves with the device cards while the bottom stays put: (h + 90) + (634 - h) is 724
    // for any h.
    drawCard (g, { 16.0f, cy, 340.0f, 634.0f - h }, 10.0f, false);

    const auto titleFont = makeFont (13.0f, 2, false, 0.12f);
    const auto title = juce::String ("CANLI");
    g.setFont (titleFont);
    g.setColour (pc (pal::text));
    g.drawText (title, juce::Rectangle<float> (32.0f, cy + 14.0f, 80.0f, 22.0f), juce::Justification::centredLeft,
                true);

    // The dot is bright for 250 ms after the latest message, on the page's own clock. The empty
    // check comes first, so a list without lines keeps it dim whatever time is stored.
    const bool fresh = ! monitorLines.empty() && clock() - lastMonitorTime < 250.0;
    g.setColour (fresh ? pc (pal::accent) : pc (pal::accent).withMultipliedAlpha (0.35f));
    g.fillEllipse (textWidth (titleFont, title) + 40.0f, cy + 21.0f, 8.0f, 8.0f);

    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (11.5f, 0, false, 0.0f));
    g.drawText ("son mesajlar", juce::Rectangle<float> (220.0f, cy + 14.0f, 120.0f, 22.0f),
                juce::Justification::centredRight, true);

    if (monitorLines.empty())
    {
        g.setColour (pc (pal::dimText));
        g.setFont (makeFont (12.5f, 0, false, 0.0f));
        g.drawFittedText (fromUtf8 ("DİNLE açık bir cihazda pot çevir ya da tuşa bas: mesajlar burada görünür."),
                          { 32, (int) cy + 50, 308, 40 }, juce::Justification::topLeft, 3, 1.0f);
        return;
    }

    const auto tagFont = makeFont (10.0f, 2, false, 0.06f);
    const juce::Font mono (juce::Font::getDefaultMonospacedFontName(), 12.5f, juce::Font::plain);
    const auto deviceFont = makeFont (11.5f, 0, false, 0.0f);
    for (int i = 0; i < (int) monitorLines.size(); ++i)
    {
        const float y = cy + 48.0f + 24.0f * (float) i;
        // Stops at the first line that would come within 10 pixels of the panel's bottom. Lines
        // run from the newest down, so the oldest are the ones left out.
        if (y + 22.0f > cb - 10.0f)
            break;
        const auto& line = monitorLines[(size_t) i];
        const float a = midipage::monitorLineAlpha (i);
        const auto roles = midipage::monitorTagRoles (line.kind);

        const juce::Rectangle<float> pill (32.0f, y + 3.0f, 42.0f, 16.0f);
        g.setColour (pc (roles.pill).withMultipliedAlpha (a));
        g.fillRoundedRectangle (pill, 4.0f);
        g.setColour (pc (roles.text).withMultipliedAlpha (a));
        g.setFont (tagFont);
        g.drawText (line.kind, pill, juce::Justification::centred, true);

        g.setColour (pc (pal::text).withMultipliedAlpha (a));
        g.setFont (mono);
        // The three columns have fixed places: tag 32 to 74, value 82 to 222, device 226 to 340.
        // Long texts are squeezed, the value to 80% and the device name to 75% at most, so they do
        // not run into the next column.
        g.drawFittedText (line.value, { 82, (int) y, 140, 22 }, juce::Justification::centredLeft, 1, 0.8f);

        g.setColour (pc (pal::secondaryText).withMultipliedAlpha (a));
        g.setFont (deviceFont);
        g.drawFittedText (line.device, { 226, (int) y, 114, 22 }, juce::Justification::centredRight, 1, 0.75f);
    }
}

} // namespace bramo::ui
