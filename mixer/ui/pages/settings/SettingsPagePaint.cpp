// The painted content of the settings page: its frame and navigation, and the
// cards of every tab. Painting reads the page, the state and the engine and
// changes only the tooltip regions and the driver status cache.

#include "ui/pages/settings/SettingsPage.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/PaintRoutines.h"
#include "ui/widgets/Palette.h"

#include "app/AppState.h"
#include "app/TextRoutines.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
using namespace settings;
using R = juce::Rectangle<float>;

// Fixed colours, unlike the pc() ones, so a status dot keeps its meaning in each theme: green for
// working, amber for a device that runs but has had dropouts, red for stopped, failed or
// overloaded.
const juce::Colour statusGreen (0xFF22C55E);
const juce::Colour statusAmber (0xFFF59E0B);
const juce::Colour statusRed (0xFFF87171);

// Shorthand for makeFont with its last two arguments fixed. paintDeviceRow calls makeFont directly
// because its small direction label needs a different last value.
juce::Font font (float height, int weight)
{
    return makeFont (height, weight, false, 0.0f);
}

// Lies 40 % of the way from dimText to secondaryText. It is worked out at each call rather than
// stored, so it follows the palette in use at that moment.
juce::Colour captionColour()
{
    return pc (pal::dimText).interpolatedWith (pc (pal::secondaryText), 0.4f);
}

// Draws a single line. The final true makes drawText end text that is too long with an ellipsis
// instead of cutting it mid-letter, so callers may pass device or tab names of unknown length.
void line (juce::Graphics& g, const juce::String& text, R area, juce::Colour colour, const juce::Font& f,
           juce::Justification j = juce::Justification::centredLeft)
{
    g.setColour (colour);
    g.setFont (f);
    g.drawText (text, area, j, true);
}

// For text that may wrap or must shrink. JUCE squeezes the glyphs horizontally down to the given
// scale before it truncates, and uses at most the given number of lines. drawFittedText takes
// whole pixels, so the area is rounded first and may shift by up to half a pixel against a
// neighbour drawn with line().
void fitted (juce::Graphics& g, const juce::String& text, R area, juce::Colour colour, const juce::Font& f, int lines,
             float scale = 0.7f, juce::Justification j = juce::Justification::topLeft)
{
    g.setColour (colour);
    g.setFont (f);
    g.drawFittedText (text, area.toNearestInt(), j, lines, scale);
}

// Fixes the corner radius at 12. The highlight outline in paintSectionCard uses the same radius
// and has to change with it.
void card (juce::Graphics& g, R area)
{
    drawCard (g, area, 12.0f, false);
}

void well (juce::Graphics& g, R area)
{
    drawWell (g, area, 8.0f);
}

// Takes a raw UTF-8 literal and converts it here, so callers pass Turkish captions without
// wrapping them in t().
void caption (juce::Graphics& g, const char* text, R area)
{
    drawCaption (g, fromUtf8 (text), area, juce::Justification::centredLeft);
}

// Needed around literals with non-ASCII letters: the juce::String constructor for a plain char
// pointer expects ASCII and would garble them. Pure ASCII texts such as "Ayarlar" or "Durdu" may
// skip it.
juce::String t (const char* text)
{
    return fromUtf8 (text);
}
} // namespace

//==============================================================================
void SettingsPage::paint (juce::Graphics& g)
{
    // Opaque: the corners get the flat colour that lies behind them (the content's background), so
    // nothing below this component is painted.
    paintCache.paintOver (g, getLocalBounds(), pc (pal::windowBackground),
                          [this] (juce::Graphics& c) { paintContent (c); });
}

// Paints from back to front: page surface, navigation column, outlines, tab rows, then the cards
// of the current tab. Only the frame and the navigation column follow the component's size. The
// content uses fixed page coordinates: navigation up to x = 240, left cards from 268 to 1045, the
// right column from 1069 to 1489.
void SettingsPage::paintContent (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (pc (pal::well));
    g.fillRoundedRectangle (bounds, 8.0f);

    juce::Path nav;
    // The four flags round only the two left corners, which match the page's own radius of 8. The
    // right edge stays square where it meets the content area.
    nav.addRoundedRectangle (0.0f, 0.0f, 240.0f, bounds.getHeight(), 8.0f, 8.0f, true, false, true, false);
    g.setColour (palette().dark ? pc (pal::meterWell) : pc (pal::sidebar));
    g.fillPath (nav);

    g.setColour (pc (pal::border));
    // The divider stops one pixel short at both ends so it does not run into the outline drawn
    // next. The outline is inset by half a pixel so that its one-pixel stroke falls on whole
    // pixels.
    g.drawVerticalLine (240, 1.0f, bounds.getHeight() - 1.0f);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 8.0f, 1.0f);

    line (g, "Ayarlar", { 24, 22, 200, 28 }, pc (pal::text), font (20.0f, 2));

    // The false argument leaves child components out: while the pointer is over a button or a
    // field laid on the page, no tab row is shown as hovered.
    const auto mouse = getMouseXYRelative().toFloat();
    const bool hasMouse = isMouseOver (false);
    for (int i = 0; i < tabNames.size(); ++i)
    {
        // Rows are 44 high at a pitch of 48, which leaves a gap of 4. Tab 0 starts at y = 64 and
        // tab 6 at 352. The same rectangle serves for the fill and for the hover test.
        const float y = 64.0f + 48.0f * (float) i;
        const R row (14, y, 212, 44);
        const bool selected = i == currentTab;
        if (selected)
        {
            g.setColour (accentTintedSurface());
            g.fillRoundedRectangle (row, 8.0f);
            // Clipping to the rounded row gives the 3-pixel accent bar the row's curved left
            // corners. The saved state ends with this block, so the dot and the label below are
            // painted without the clip.
            juce::Graphics::ScopedSaveState save (g);
            juce::Path clip;
            clip.addRoundedRectangle (row, 8.0f);
            g.reduceClipRegion (clip);
            g.setColour (pc (pal::accent));
            g.fillRect (row.withWidth (3.0f));
        }
        else if (hasMouse && row.contains (mouse))
        {
            g.setColour (pc (pal::buttonFace).withAlpha (0.5f));
            g.fillRoundedRectangle (row, 8.0f);
        }
        g.setColour (selected ? pc (pal::accent) : pc (pal::strongBorder));
        g.fillEllipse (28, y + 18, 8, 8);
        line (g, tabNames[i], { 48, y, 178, 44 }, selected ? pc (pal::text) : pc (pal::secondaryText),
              font (14.0f, selected ? 1 : 0));
    }

    // The engine and virtual device tabs share the status column on the right. It is painted after
    // the section and refills the tooltip regions itself.
    if (currentTab == engineTab || currentTab == virtualDevicesTab)
    {
        if (currentTab == engineTab)
            paintEngineSection (g);
        else
            paintVirtualDevicesSection (g);
        paintEngineStatus (g);
    }
    else
    {
        // These tabs have no device rows. Without clearing, the regions left by the engine tab
        // would still cover this content and could show device details over unrelated text.
        tooltipRegions.clear();
        // Appearance, recording, start-up and backup fall through to one common view. Which of
        // them is selected does not change what is laid out there.
        if (currentTab == retroTab)
            paintRetroSection (g);
        else
            paintGeneralSections (g);
    }
}

// The 777-pixel width is that of the left card column. The description has one line only and may
// shrink to 85 % before it is cut.
void SettingsPage::paintSectionHeader (juce::Graphics& g, const juce::String& title, const juce::String& description)
{
    line (g, title, { 268, 24, 777, 32 }, pc (pal::text), font (24.0f, 2));
    fitted (g, description, { 268, 58, 777, 22 }, pc (pal::secondaryText), font (14.0f, 0), 1, 0.85f,
            juce::Justification::centredLeft);
}

// The inset of 11 on each side turns the 44-pixel badges used on this page into a 22-pixel icon
// area.
void SettingsPage::paintIconBadge (juce::Graphics& g, juce::Rectangle<float> area, int iconId)
{
    g.setColour (pc (pal::accentTint));
    g.fillRoundedRectangle (area, 10.0f);
    drawIcon (g, iconId, area.reduced (11.0f), pc (pal::accent), 1.8f);
}

// The fade is computed from the time elapsed since highlightStartMs, in milliseconds. Painting
// only samples it and schedules nothing, so the fade moves on only as the page is repainted. Both
// times must come from the same clock for the difference to make sense.
void SettingsPage::paintSectionCard (juce::Graphics& g, juce::Rectangle<float> area, int sectionIndex)
{
    card (g, area);
    // highlightedTab starts at -1, which matches no section, so no outline is drawn until a tab is
    // highlighted. The outline is inset by 1 because its 2-pixel stroke is centred on the path and
    // would otherwise spill over the card's edge.
    if (sectionIndex == highlightedTab)
    {
        const float a = highlightAlpha (clock() - highlightStartMs);
        g.setColour (pc (pal::accent).withAlpha (a));
        g.drawRoundedRectangle (area.reduced (1.0f), 12.0f, 2.0f);
    }
}

// The subtitle starts 12 pixels after the measured end of the title, so the title must be measured
// in the font it is drawn with. A title 80 pixels wide at x = 288 puts the subtitle at x = 380.
void SettingsPage::paintCardTitle (juce::Graphics& g, float x, float y, const juce::String& title,
                                   const juce::String& subtitle)
{
    const auto titleFont = font (17.0f, 2);
    line (g, title, { x, y, 400, 24 }, pc (pal::text), titleFont);
    if (subtitle.isNotEmpty())
        line (g, subtitle, { x + textWidth (titleFont, title) + 12.0f, y + 2, 700, 22 }, pc (pal::secondaryText),
              font (13.0f, 0));
}

//==============================================================================
void SettingsPage::paintBufferTrack (juce::Graphics& g)
{
    // The track spaces the offered sizes evenly by index, not by value. With four sizes and the
    // third one pending, k = 2 and f = 2/3, so the fill is 226 pixels long and the knob sits at x
    // = 902. A list of one or no entries keeps f at 0 and avoids dividing by zero.
    const int n = bufferSizeChoices.size();
    const int k = juce::jmax (0, bufferSizeChoices.indexOf (pendingBufferSize));
    const float f = n > 1 ? (float) k / (float) (n - 1) : 0.0f;
    g.setColour (pc (pal::trackOff));
    g.fillRoundedRectangle (676, 275, 339, 6, 3.0f);
    g.setColour (pc (pal::accent));
    // The fill never gets shorter than 6 pixels, the track's height, so at the first step it is
    // still a full round cap.
    g.fillRoundedRectangle (676, 275, juce::jmax (6.0f, f * 339.0f), 6, 3.0f);
    const float c = 676.0f + f * 339.0f;
    g.setColour (pc (pal::capHigh));
    // Disc and ring share the centre (c, 278), the middle of the track. The ring's radius of 8.5
    // plus half its 3-pixel stroke gives 10, exactly the disc's edge.
    g.fillEllipse (c - 10, 268, 20, 20);
    g.setColour (pc (pal::accent));
    g.drawEllipse (c - 8.5f, 269.5f, 17, 17, 3.0f);
    // A pending size that is not in the list has index -1, which is raised to 0 above: the knob
    // then rests at the first tick. This flag keeps that first label from being emphasised as if
    // it were the chosen size.
    const bool chosenOffered = bufferSizeChoices.contains (pendingBufferSize);
    for (int i = 0; i < n; ++i)
    {
        // Skipped labels leave a gap. The position comes from the index in the full list, so the
        // remaining labels stay under their own steps.
        if (! bufferTickLabelShown (bufferSizeChoices, i))
            continue;
        const float x = n < 2 ? 676.0f : 676.0f + (float) i * 339.0f / (float) (n - 1);
        const bool chosen = chosenOffered && i == k;
        line (g, juce::String (bufferSizeChoices[i]), { x - 24, 292, 48, 14 },
              chosen ? pc (pal::text) : captionColour(), font (11.0f, 0), juce::Justification::centred);
    }
}

// Mixes two sources on purpose: the buffer readout and track show the pending choices, while the
// latency row shows what the running engine reports. Until the settings are applied the two may
// therefore describe different setups.
void SettingsPage::paintEngineSection (juce::Graphics& g)
{
    paintSectionHeader (g, t ("Ses motoru"),
                        t ("Ana çıkış, örnekleme hızı ve gecikme. Değişiklikler \"Uygula\" ile etkinleşir; ses bir an "
                           "kesilir."));
    card (g, { 268, 94, 777, 290 });
    paintIconBadge (g, { 288, 114, 44, 44 }, 8);
    line (g, t ("A1 · Ana çıkış"), { 346, 116, 600, 20 }, pc (pal::text), font (15.0f, 1));
    line (g, t ("Bütün motorun saatini bu cihaz belirler. Kulaklığın ya da ses kartın."), { 346, 138, 670, 18 },
          pc (pal::secondaryText), font (12.5f, 0));
    caption (g, "ÖRNEKLEME HIZI", { 288, 238, 358, 16 });
    caption (g, "BUFFER", { 666, 238, 200, 16 });
    // Takes both pending values, so the readout follows the sample rate choice as well as the
    // buffer track.
    line (g, bufferReadout (pendingBufferSize, pendingSampleRate), { 800, 236, 225, 20 }, pc (pal::text),
          font (13.0f, 1), juce::Justification::centredRight);

    if (serverKeepsPeriod)
    {
        // No track to drag: the server decides.
        fitted (g, t ("JACK kendi periyodunu kullanır: buffer'ı JACK sunucusunun ayarından değiştir."),
                { 666, 260, 359, 40 }, pc (pal::secondaryText), font (12.5f, 0), 2, 0.9f);
    }
    else
        paintBufferTrack (g);

    // Total latency.
    const auto status = state.engine != nullptr ? state.engine->getStatus() : EngineStatus();
    well (g, { 288, 318, 737, 46 });
    line (g, t ("Toplam gecikme (giriş + çıkış)"), { 302, 318, 709, 46 }, pc (pal::secondaryText), font (13.0f, 0));
    // Sums the two directions as the engine reports them. Pending choices have no influence on
    // this figure.
    const double total = status.inputLatencyMs + status.outputLatencyMs;
    const auto rating = latencyRating (status.masterRunning, total);
    const auto ratingFont = font (12.0f, 0);
    // The row is laid out from the right, because the rating's width varies. With w = 60 the
    // rating fills 951 to 1011 and the number's box ends at 937, a gap of 14.
    const float w = textWidth (ratingFont, rating);
    line (g, rating, { 1011 - w, 318, w, 46 }, pc (pal::secondaryText), ratingFont, juce::Justification::centredRight);
    line (g, status.masterRunning ? commaDecimal (total, 1) + " ms" : juce::String ("-"),
          { 997 - w - 120, 318, 120, 46 }, pc (pal::accent), font (18.0f, 2), juce::Justification::centredRight);

    // Starts right at the bottom of the latency well (318 + 46 = 364) and ends at 382, two pixels
    // inside the card, so there is no room for a second line.
    if (settingsPending)
        line (g, t ("Seçilen ayarlar \"Uygula\"ya basınca etkinleşir."), { 288, 364, 737, 18 }, pc (pal::secondaryText),
              font (12.0f, 0));

    card (g, { 268, 400, 777, 84 });
    line (g, windowsAudioAvailable ? t ("Windows cihazları (WDM)") : t ("Sistem cihazları (ALSA / JACK)"),
          { 288, 422, 440, 20 }, pc (pal::text), font (15.0f, 1));
    if (windowsAudioAvailable)
    {
        // The description gives up the width that the mode selector asks for. An ideal width of
        // 250 leaves 460 pixels, from x = 288 to 748; longer selector labels narrow the text
        // further.
        const int W = (int) windowsModeChoice.getIdealWidth();
        fitted (
            g,
            t ("A2, kanallar ve sanal aygıtlar için. Düşük gecikme bazı cihazlarda çıtırtı yapabilir: ses kesilirse "
               "Normal'e dön."),
            { 288, 444, (float) (710 - W), 34 }, pc (pal::secondaryText), font (12.5f, 0), 2, 0.9f);
    }
    else
    {
        fitted (g, t ("A2 ve kanallar bu sistemde ALSA ya da JACK cihazlarıyla açılır."), { 288, 444, 720, 34 },
                pc (pal::secondaryText), font (12.5f, 0), 2, 0.9f);
    }

    if (settingsPending)
    {
        const auto b = applyButton.getBounds().toFloat();
        g.setColour (pc (pal::accent));
        g.fillEllipse (b.getRight() - 12.0f, b.getY() - 3.0f, 10, 10);
    }

    fitted (g,
            t ("ASIO kartın varsa (M-Track gibi) A1'de ASIO seç: en düşük gecikme. Mikrofon gibi girişler mikserde "
               "kanalın cihaz kutusundan seçilir."),
            { 268, 566, 777, 40 }, pc (pal::dimText), font (12.5f, 0), 2);
}

// Reports two independent things: the virtual sound driver in the upper card, from the status
// cache and the inputs found by the application, and the ASIO link to a DAW in the lower card,
// from the engine's status.
void SettingsPage::paintVirtualDevicesSection (juce::Graphics& g)
{
    paintSectionHeader (g, t ("Sanal aygıtlar"),
                        t ("Programların sesini Kalvor Tessel'e getiren Windows aygıtları ve DAW bağlantısı."));
    card (g, { 268, 94, 777, 230 });
    paintIconBadge (g, { 288, 114, 44, 44 }, 13);
    line (g, t ("Kalvor sanal ses sürücüsü"), { 346, 116, 600, 20 }, pc (pal::text), font (15.0f, 1));
    // Asked together with the status text, so the two never disagree.
    const auto& text = virtualStatus.get ([this] {
        // An empty function counts as no answer and is not called. The flag is refreshed only when
        // the cache asks for new text, so it is as old as that text. The get() call has to stay
        // ahead of the computation of ready below, which reads the flag.
        virtualAnswering = virtualDevicesAnswer && virtualDevicesAnswer();
        return describeDriverAndService ? describeDriverAndService() : juce::String();
    });
    // Without an engine the driver counts as not installed, whatever the state would say about the
    // inputs.
    const bool installed = state.engine != nullptr && state.areVirtualInputsPresent();
    // Devices still listed from the last scan are not ready once their backend is gone.
    const bool ready = installed && virtualAnswering;
    // ready implies installed, so it must be tested first, both here and in the text below. The
    // three outcomes are: ready in green, installed but not answering in red, not installed in the
    // accent colour.
    g.setColour (ready ? statusGreen : (installed ? statusRed : pc (pal::accent)));
    g.fillEllipse (346, 143, 7, 7);
    line (g,
          ready       ? t ("Kurulu · Kalvor Giriş, Minör / Majör / Diminished ve Out B1 / B2 aygıtları hazır")
          : installed ? t ("Kurulu · aygıtlar çalışmıyor: Kalvor hizmeti yanıt vermiyor")
                      : t ("Kurulu değil"),
          { 360, 137, 660, 18 }, pc (pal::secondaryText), font (12.5f, 0));
    well (g, { 288, 176, 737, 66 });
    fitted (g, text, { 302, 184, 709, 50 }, pc (pal::text), font (12.5f, 0), 3, 0.85f,
            juce::Justification::centredLeft);

    const auto status = state.engine != nullptr ? state.engine->getStatus() : EngineStatus();
    card (g, { 268, 340, 777, 120 });
    paintIconBadge (g, { 288, 360, 44, 44 }, 6);
    line (g, "Kalvor Tessel ASIO (DAW)", { 346, 362, 600, 20 }, pc (pal::text), font (15.0f, 1));
    // The dot depends on the client alone: a missing bridge and one that waits for a DAW share the
    // neutral colour, and only the text tells them apart.
    g.setColour (status.asioClientRunning ? statusGreen : pc (pal::strongBorder));
    g.fillEllipse (346, 389, 7, 7);
    juce::String asioText;
    // The bridge is tested first, because the client's figures mean something only once it is
    // open. A client with a block of 256 and 3 dropouts reads "Bağlı · blok 256 · kopma 3".
    if (! status.asioBridgeOpen)
        asioText = t ("Bu bilgisayarda kurulu değil");
    else if (! status.asioClientRunning)
        asioText = t ("Hazır · bir DAW bağlanınca burada görünür");
    else
        asioText = t ("Bağlı · blok ") + juce::String (status.asioClientBlockSize) + t (" · kopma ")
                   + juce::String (status.asioUnderruns);
    line (g, asioText, { 360, 383, 660, 18 }, pc (pal::secondaryText), font (12.5f, 0));
    fitted (
        g,
        t ("DAW'da (FL Studio, Ableton, Reaper…) ses kartı olarak \"Kalvor Tessel ASIO\" seç: DAW'ın sesi kanallara "
           "gelir, mikserin sesi DAW'a gider."),
        { 346, 410, 680, 36 }, pc (pal::dimText), font (12.5f, 0), 2);
}

// Takes one status snapshot and hands it to the helpers, so the pill, tiles, load bar and device
// list all describe the same moment. The blocks down to the load bar have fixed places; below
// that, the notice decides how far down the device list starts.
void SettingsPage::paintEngineStatus (juce::Graphics& g)
{
    const auto status = state.engine != nullptr ? state.engine->getStatus() : EngineStatus();

    card (g, { 1069, 24, 420, 692 });
    caption (g, "MOTOR DURUMU", { 1089, 46, 200, 20 });
    paintRunningPill (g, status.masterRunning);
    paintEngineTiles (g, status);
    paintDspLoad (g, status.dspLoad);
    const float h = paintEngineNotice (g, status);

    caption (g, "SENKRONLANAN CİHAZLAR", { 1089, h + 4, 380, 16 });
    // The rows append their regions as they are painted. Without this the list would grow with
    // each repaint and keep regions of devices that are gone.
    tooltipRegions.clear();
    paintSyncedDevices (g, status, h + 28.0f);

    // This note takes the strip from y = 656 to 690 at the foot of the column. deviceRowsThatFit
    // is given the same clockMode flag; moving or enlarging the note affects how many rows may be
    // shown.
    if (status.clockMode)
        fitted (g,
                t ("Kalvor saati açık: motoru A1 değil yazılım saati sürüyor; kulaklık takılsa da giden ses temiz "
                   "kalır."),
                { 1089, 656, 380, 34 }, pc (pal::secondaryText), font (12.0f, 0), 2, 0.85f);
}

// The right edge is fixed at x = 1469 and the pill grows to the left. The extra 32 pixels are 22
// before the text, for the margin, dot and gap, and 10 after it. A text 58 wide gives W = 90, from
// 1379 to 1469.
void SettingsPage::paintRunningPill (juce::Graphics& g, bool running) const
{
    const auto pillText = running ? t ("Çalışıyor") : juce::String ("Durdu");
    const auto pillFont = font (12.0f, 1);
    const float W = textWidth (pillFont, pillText) + 32.0f;
    g.setColour (running ? pc (pal::accentTint) : pc (pal::buttonFace));
    g.fillRoundedRectangle (1469 - W, 44, W, 24, 12.0f);
    const auto pillColour = running ? pc (pal::accent) : statusRed;
    g.setColour (pillColour);
    g.fillEllipse (1469 - W + 10, 52.5f, 7, 7);
    line (g, pillText, { 1469 - W + 22, 44, W - 22, 24 }, pillColour, pillFont);
}

void SettingsPage::paintEngineTiles (juce::Graphics& g, const EngineStatus& status) const
{
    const bool running = status.masterRunning;
    // Values and labels are paired by index, so their order must stay the same. A stopped engine
    // shows dashes instead of figures that no longer apply.
    const juce::String values[] = {
        running ? sampleRateText (status.sampleRate) : juce::String ("-"),
        running ? juce::String (status.bufferSize) : juce::String ("-"),
        running ? commaDecimal (status.inputLatencyMs + status.outputLatencyMs, 1) + " ms" : juce::String ("-"),
    };
    const char* labels[] = { "Örnekleme", "Buffer", "Gecikme" };
    // A tile is 121.33 wide and the step between tiles is 388/3 = 129.33, leaving gaps of 8. The
    // third tile ends at 1469, the column's right edge.
    const float tileWidth = 364.0f / 3.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float x = 1089.0f + (float) i * 388.0f / 3.0f;
        const R tile (x, 82, tileWidth, 60);
        g.setColour (pc (pal::well));
        g.fillRoundedRectangle (tile, 8.0f);
        g.setColour (pc (pal::border));
        g.drawRoundedRectangle (tile.reduced (0.5f), 8.0f, 1.0f);
        line (g, t (labels[i]), { x + 12, 92, tileWidth - 24, 14 }, captionColour(), font (11.0f, 0));
        line (g, values[i], { x + 12, 108, tileWidth - 16, 24 }, pc (pal::text), font (17.0f, 2));
    }
}

// The load is a fraction, with 1 as the full bar. The percentage text gets the value as it is,
// while the bar is limited: 0.5 fills 190 pixels, 1.3 fills all 380, and an idle engine still
// shows 4.
void SettingsPage::paintDspLoad (juce::Graphics& g, float dspLoad) const
{
    line (g, t ("İşlemci (DSP)"), { 1089, 158, 200, 16 }, pc (pal::secondaryText), font (12.0f, 0));
    line (g, percentText (dspLoad), { 1389, 158, 80, 16 }, pc (pal::secondaryText), font (12.0f, 0),
          juce::Justification::centredRight);
    g.setColour (pc (pal::trackOff));
    g.fillRoundedRectangle (1089, 180, 380, 6, 3.0f);
    // Compared before the limit is applied: above 0.8 the bar turns red, while exactly 0.8 still
    // has the accent colour.
    g.setColour (dspLoad > 0.8f ? statusRed : pc (pal::accent));
    g.fillRoundedRectangle (1089, 180, juce::jmax (4.0f, juce::jlimit (0.0f, 1.0f, dspLoad) * 380.0f), 6, 3.0f);
}

// An error comes first, even if the engine is running, and hides the hint about choosing A1. The
// returned y leaves room for what was drawn: 244 below a two-line error, 228 below the one-line
// hint, and 202 when there is nothing to say.
float SettingsPage::paintEngineNotice (juce::Graphics& g, const EngineStatus& status) const
{
    if (status.errorText.isNotEmpty())
    {
        fitted (g, "Hata: " + status.errorText, { 1089, 202, 380, 36 }, statusRed, font (12.5f, 0), 2, 0.85f);
        return 244.0f;
    }
    if (! status.masterRunning)
    {
        line (g, t ("A1 cihazını seç: motor onunla başlar."), { 1089, 202, 380, 18 }, pc (pal::secondaryText),
              font (12.5f, 0));
        return 228.0f;
    }
    return 202.0f;
}

void SettingsPage::paintSyncedDevices (juce::Graphics& g, const EngineStatus& status, float top)
{
    if (status.devices.isEmpty())
    {
        fitted (g, t ("Yok. Bir kanalda veya A2 / B1 / B2 çıkışında cihaz seç."), { 1089, top + 4, 380, 36 },
                pc (pal::dimText), font (12.5f, 0), 2);
        return;
    }
    // The limit depends on where the list starts, so an error notice above can reduce the number
    // of rows.
    const int fit = deviceRowsThatFit (status.devices.size(), top, status.clockMode);
    for (int i = 0; i < status.devices.size(); ++i)
    {
        // The summary line takes the place of the first row that does not fit. With 12 devices and
        // room for 9, rows 0 to 8 are painted and the line reads "+3 cihaz daha". Devices counted
        // there get no tooltip region.
        if (i >= fit)
        {
            line (g, "+" + juce::String (status.devices.size() - i) + " cihaz daha", { 1089, top + 4, 380, 16 },
                  pc (pal::dimText), font (12.0f, 0));
            break;
        }
        paintDeviceRow (g, status.devices.getReference (i), top);
        // Must equal the row height that paintDeviceRow uses for its text boxes, separator and
        // tooltip region.
        top += 36.0f;
    }
}

void SettingsPage::paintDeviceRow (juce::Graphics& g, const EngineStatus::DeviceStatus& d, float top)
{
    // Underruns and overruns are counted together as dropouts. A failed device is red whatever its
    // count; a working one turns amber from the first dropout.
    const int drops = d.underruns + d.overruns;
    const auto stateColour = ! d.ok ? statusRed : (drops == 0 ? statusGreen : statusAmber);
    g.setColour (stateColour);
    g.fillEllipse (1089, top + 14, 8, 8);
    line (g, d.isInput ? t ("GİRİŞ") : t ("ÇIKIŞ"), { 1107, top, 44, 36 }, captionColour(),
          makeFont (10.0f, 2, false, 0.04f));

    // The detail is measured first and the name gets the rest. Capping w at 150 leaves the name at
    // least 156 pixels. With w = 100 the name runs from 1155 to 1361 and the detail starts at
    // 1369, which keeps a gap of 8.
    const auto detail = deviceDetail (d.ok, d.latencyMs, d.driftPpm, drops);
    const auto detailFont = font (12.0f, 0);
    const float w = juce::jmin (textWidth (detailFont, detail) + 4.0f, 150.0f);
    line (g, detail, { 1469 - w, top, w, 36 }, pc (pal::secondaryText), detailFont, juce::Justification::centredRight);
    fitted (g, d.label, R (1155, top, 306 - w, 36).toNearestInt().toFloat(), d.ok ? pc (pal::text) : statusRed,
            font (13.0f, 0), 1, 0.8f, juce::Justification::centredLeft);
    g.setColour (pc (pal::border));
    g.fillRect (1089.0f, top + 36, 380.0f, 1.0f);

    // The tooltip carries what the row has no space for: the full name, sample rate, block size
    // and, for a failed device, the error text. Only the dotless ı goes through t(), as the other
    // literals are plain ASCII.
    auto tip = d.label + "\n";
    if (d.ok)
        tip << juce::String ((int) std::lround (d.sampleRate)) << " Hz, blok " << d.bufferSize << ",  +"
            << juce::String (d.latencyMs, 1) << " ms,  saat fark" << t ("ı ") << juce::String (d.driftPpm, 1)
            << " ppm,  kopma " << drops;
    else
        tip << "Hata: " << d.errorText;
    // Added for working and failed devices alike, on a line of its own.
    if (d.statusText.isNotEmpty())
        tip << "\n" << d.statusText;
    // The region is in page coordinates and covers the whole row, so it has to match the geometry
    // painted above.
    tooltipRegions.push_back ({ 1089, top, 380, 36, tip });
}

//==============================================================================
void SettingsPage::paintRetroSection (juce::Graphics& g)
{
    // The bus is resolved from both the retro and the recording choice, so the name shown is that
    // of the output really used, not the raw setting.
    const int b = retroSourceBus (state.retroBus, state.recordBus);
    const auto status = state.engine != nullptr ? state.engine->getStatus() : EngineStatus();
    // A stopped engine, or one that reports no rate, falls back to 48000 so that the memory
    // estimate still has a usable rate.
    const double r = status.masterRunning && status.sampleRate > 0.0 ? status.sampleRate : 48000.0;

    paintSectionHeader (
        g, t ("Son anları kaydet"),
        t ("Kayda basmayı unutsan da olur: güzel bir an olunca kısayola bas, son dakikalar geriye dönük "
           "dosyaya yazılır."));
    card (g, { 268, 94, 777, 300 });
    paintIconBadge (g, { 288, 112, 44, 44 }, 16);
    line (g, t ("Geriye dönük kayıt"), { 346, 114, 560, 20 }, pc (pal::text), font (15.0f, 1));
    fitted (g,
            t ("Açıkken ") + busName (b) + " (" + outputName (b)
                + t (") çıkışının sesi sürekli tutulur. Basılı tut: aç / kapa, kısa bas: kaydet."),
            { 346, 136, 620, 18 }, pc (pal::secondaryText), font (12.5f, 0), 1, 0.8f, juce::Justification::centredLeft);
    // The switch is only a picture of state.retroEnabled, not a child control, so it cannot react
    // to clicks by itself.
    drawMiniSwitch (g, { 981, 122, 44, 24 }, state.retroEnabled);
    caption (g, "YAKALANAN ÇIKIŞ", { 288, 176, 300, 16 });
    line (g, t ("Kayıt düğmesinin çıkışından bağımsız"), { 625, 176, 400, 16 }, pc (pal::dimText), font (11.5f, 0),
          juce::Justification::centredRight);
    caption (g, "TAMPON SÜRESİ", { 288, 250, 300, 16 });
    paintRetroEstimate (g, state.retroSeconds, r);

    paintRetroHotKeyCard (g);
    paintRetroBufferCard (g);
    paintRetroGuide (g);
}

// Chooses between two kinds of buffer. One second or more means a fixed length held in memory, so
// the text gives its size; zero means unlimited, kept on disk, so the text speaks of free space
// instead. Either way a warning only adds a sentence and switches the colour.
void SettingsPage::paintRetroEstimate (juce::Graphics& g, int seconds, double sampleRate) const
{
    juce::String estimate;
    bool warning = false;
    if (seconds >= 1)
    {
        const double m = retroMemoryMegabytes (seconds, sampleRate);
        estimate = t ("Bellekte yaklaşık ") + juce::String ((long long) std::lround (m)) + " MB yer tutar (24-bit, "
                   + commaDecimal (sampleRate / 1000.0, 1) + t (" kHz). Diske hiç yazmaz.");
        // Without a memory function the total is passed on as 0 bytes. Both figures are in
        // megabytes, so they can be compared directly; the text divides by 1024, which turns 16384
        // into 16 GB.
        const double total = physicalMemoryMegabytes (physicalMemory ? physicalMemory() : 0);
        if (retroMemoryWarning (m, total))
        {
            warning = true;
            estimate << t (" Bu, bilgisayarının belleğinin (") << commaDecimal (total / 1024.0, 1)
                     << t (" GB) büyük bir kısmı: daha kısa bir süre seç ya da Sınırsız'ı kullan.");
        }
    }
    else
    {
        // The temporary folder may not exist yet, so its parent is measured instead: the volume's
        // size and free space need an existing path.
        auto folder = AppState::getRetroTempFolder();
        if (folder.getFileName().isEmpty() || ! folder.exists())
            folder = folder.getParentDirectory();
        const double gib = 1024.0 * 1024.0 * 1024.0;
        // Negative results are raised to zero before they reach the figures. Sizes are divided by
        // 1024³ although the text calls them GB.
        const auto freeBytes = juce::jmax ((juce::int64) 0, folder.getBytesFreeOnVolume());
        const auto totalBytes = juce::jmax ((juce::int64) 0, folder.getVolumeTotalSize());
        const double freeGb = (double) freeBytes / gib;
        const double reserve = diskReserveGigabytes (totalBytes);
        estimate = t ("Ses diskte kayıpsız sıkıştırılarak tutulur (saatte yaklaşık 0,5–1 GB). Diskte ")
                   + juce::String ((long long) std::lround (reserve))
                   + t (" GB boş yer kalana kadar büyür; azalınca en eski kısım silinir. Şu an ")
                   + juce::String ((long long) std::lround (freeGb)) + t (" GB boş.");
        // Warns when less than 1 GB is left above the reserve. With a reserve of 10, free space of
        // 10.5 warns because 11 > 10.5, while exactly 11 does not. The comparison uses the
        // unrounded values, so it can differ from what the rounded text suggests.
        if (reserve + 1.0 > freeGb)
        {
            warning = true;
            estimate << t (" Diskte yer az: tampon kısa kalabilir.");
        }
    }
    fitted (g, estimate, { 288, 318, 737, 60 }, warning ? pc (pal::accent) : pc (pal::secondaryText), font (12.5f, 0),
            3, 0.9f);
}

void SettingsPage::paintRetroHotKeyCard (juce::Graphics& g) const
{
    card (g, { 268, 406, 777, 96 });
    line (g, t ("Kısayol"), { 288, 424, 300, 20 }, pc (pal::text), font (15.0f, 1));
    // A hint takes the place of the general help in the same area, so the card keeps its layout.
    if (hotKeyHint.isNotEmpty())
        fitted (g, hotKeyHint, { 288, 446, 420, 40 }, pc (pal::accent), font (12.5f, 0), 2, 0.85f);
    else
        fitted (g,
                t ("Kısa bas: kaydet. Basılı tut: tamponu aç / kapa. Oyun açıkken de çalışır; MIDI tuşu (KAYIT › Son "
                   "anları kaydet) da aynı."),
                { 288, 446, 420, 40 }, pc (pal::secondaryText), font (12.5f, 0), 2, 0.85f);

    const auto chip = capturingHotKey ? t ("Yeni kısayola bas…")
                                      : describeHotkey (state.retroHotKey, state.retroHotKeyModifiers);
    const auto chipFont = font (14.0f, 2);
    // The chip's right edge stays at x = 915 and it grows to the left, with 14 pixels of padding
    // on each side. A 72-pixel text gives W = 100 and a chip from 815 to 915.
    const float W = textWidth (chipFont, chip) + 28.0f;
    g.setColour (capturingHotKey ? pc (pal::accentTint) : wellColour());
    g.fillRoundedRectangle (915 - W, 414, W, 40, 8.0f);
    g.setColour (capturingHotKey ? pc (pal::accent) : pc (pal::strongBorder));
    g.drawRoundedRectangle (915 - W + 0.5f, 414.5f, juce::jmax (W - 1.0f, 0.0f), 39, 8.0f, 1.0f);
    line (g, chip, { 915 - W, 414, W, 40 }, capturingHotKey ? pc (pal::accent) : pc (pal::text), chipFont,
          juce::Justification::centred);
}

// Copies the recorder's figures into locals first and draws from those. The atomics are loaded one
// after another while recording may go on, so they can be a moment apart; that is fine for display
// but not for exact arithmetic. Without an engine the defaults show an empty buffer.
void SettingsPage::paintRetroBufferCard (juce::Graphics& g) const
{
    const bool on = state.retroEnabled;
    const int s = state.retroSeconds;
    double heldSeconds = 0.0;
    double rate = 48000.0;
    std::int64_t dropped = 0, bytesOnDisk = 0;
    bool saving = false;
    if (const auto* engine = state.engine)
    {
        const auto& rec = engine->geriKayit;
        // The lower bound of 1 protects the divisions here and in the skipped-audio text from a
        // rate of zero.
        rate = juce::jmax (rec.sampleRate, 1.0);
        // Frames count as held only while the recorder is active; otherwise the time stays 0. At
        // 48000 Hz, 480000 frames are 10 seconds.
        if (rec.active.load())
            heldSeconds = (double) rec.availableFrames.load() / rate;
        dropped = rec.droppedFrames.load();
        bytesOnDisk = rec.bytesUsed.load();
        // An export counts from the moment it is requested, not only once it runs. While it lasts,
        // the bar changes colour.
        saving = rec.exportPending.load() || rec.exportsRunning.load() > 0;
    }

    card (g, { 268, 514, 777, 182 });
    caption (g, "TAMPONDA", { 288, 532, 300, 16 });
    juce::String held = t ("Kapalı");
    // A limited buffer shows the held time against its length. An unlimited one has no length to
    // compare with, so its size on disk is shown beside the time instead.
    if (on)
    {
        held = formatDuration (heldSeconds);
        if (s > 0)
            held << "  /  " << formatDuration (s);
    }
    line (g, held, { 288, 550, 520, 32 }, on ? pc (pal::text) : pc (pal::secondaryText), font (24.0f, 2));
    if (on && s == 0)
        line (g, "diskte " + commaDecimal ((double) bytesOnDisk / (1024.0 * 1024.0 * 1024.0), 2) + " GB",
              { 520, 556, 300, 24 }, pc (pal::secondaryText), font (12.5f, 0));

    g.setColour (pc (pal::trackOff));
    g.fillRoundedRectangle (288, 590, 557, 6, 3.0f);
    if (on)
    {
        // With 90 of 300 seconds held, p is 0.3 and the bar is 167 pixels long. An unlimited
        // buffer shows a full bar, which also avoids dividing by zero. The limit keeps the bar
        // inside its track if slightly more than the chosen length is held.
        const double p = s >= 1 ? juce::jlimit (0.0, 1.0, heldSeconds / s) : 1.0;
        g.setColour (saving ? pc (pal::text) : pc (pal::accent));
        g.fillRoundedRectangle (288, 590, juce::jmax (6.0f, (float) p * 557.0f), 6, 3.0f);
    }
    // Lost frames are converted with the same rate as the held ones, so both durations are
    // comparable. The line fits between the bar and the next caption and appears only if something
    // was lost.
    if (dropped >= 1)
        line (g, t ("Disk yavaş kaldığı için ") + formatDuration ((double) dropped / rate) + t (" ses atlandı"),
              { 288, 598, 557, 16 }, pc (pal::dimText), font (11.5f, 0));

    caption (g, "SON KAYDEDİLEN", { 288, 618, 300, 16 });
    const auto last = state.lastRetroFile;
    // The file is looked up on disk at each paint, so one that was moved or deleted gives way to
    // the hint instead of being offered for playback.
    if (last != juce::File() && last.existsAsFile())
        fitted (g, last.getFileName() + t ("  ·  OYNAT ile dinleyebilirsin"), { 288, 636, 620, 22 }, pc (pal::text),
                font (13.0f, 0), 1, 0.8f, juce::Justification::centredLeft);
    else
        fitted (g, t ("Henüz yok. Kayıt klasörüne \"Son anlar ...\" adıyla düşer."), { 288, 636, 620, 22 },
                pc (pal::secondaryText), font (13.0f, 0), 1, 0.8f, juce::Justification::centredLeft);
}

void SettingsPage::paintRetroGuide (juce::Graphics& g) const
{
    card (g, { 1069, 24, 420, 692 });
    caption (g, "NASIL ÇALIŞIR", { 1089, 46, 300, 16 });
    // Each pair holds a heading and its explanation as raw UTF-8, converted by t() when drawn.
    const char* steps[4][2] = {
        { "Tamponu başlat",
          "YAKALA'ya sağ tıklayıp süreyi seç, ya da kısayolu / MIDI tuşunu basılı tut (son seçtiğin süreyle başlar)." },
        { "Normal kullanmaya devam et",
          "Oyna, yayın yap, konuş. Kayıt düğmesine basman gerekmez; dosyaya hiçbir şey yazılmaz." },
        { "Güzel bir an olunca kısa bas",
          "Kısayola, YAKALA'ya ya da MIDI tuşuna. Son dakikalar o an kaydedilir. Basılı tutarsan tampon kapanır." },
        { "Dosya Kayıt klasöründe", "\"Son anlar <tarih>.wav\" olarak. Üst çubukta OYNAT ile hemen dinleyebilirsin." },
    };
    for (int i = 0; i < 4; ++i)
    {
        // The steps are 86 apart and the fourth ends at y = 406, ahead of the closing note at 440.
        // A fifth would start at 424 and run into that note.
        const float y = 80.0f + 86.0f * (float) i;
        g.setColour (pc (pal::accentTint));
        g.fillEllipse (1089, y, 28, 28);
        line (g, juce::String (i + 1), { 1089, y, 28, 28 }, pc (pal::accent), font (13.0f, 2),
              juce::Justification::centred);
        line (g, t (steps[i][0]), { 1129, y + 4, 340, 20 }, pc (pal::text), font (14.0f, 1));
        fitted (g, t (steps[i][1]), { 1129, y + 28, 340, 40 }, pc (pal::secondaryText), font (12.5f, 0), 2, 0.9f);
    }
    fitted (g, t ("Sınırsız'da kaydet düğmesi ne kadarını kaydedeceğini sorar; kısayol ve YAKALA tamamını kaydeder."),
            { 1089, 440, 380, 40 }, pc (pal::dimText), font (12.0f, 0), 2, 0.9f);
}

//==============================================================================
void SettingsPage::paintGeneralSections (juce::Graphics& g)
{
    // The index given to each card is compared with highlightedTab, so it must be the SectionTab
    // value of the tab that leads to it. Start-up and recording stand side by side with a gap of
    // 16; the other two cards take the full width.
    paintSectionCard (g, { 268, 24, 1221, 236 }, appearanceTab);
    paintCardTitle (g, 288, 44, t ("Görünüm"), t ("Uygulamanın renkleri. Hemen değişir."));
    paintSectionCard (g, { 268, 276, 602, 266 }, startupTab);
    paintCardTitle (g, 288, 296, t ("Başlangıç ve tepsi"), {});
    paintSectionCard (g, { 886, 276, 603, 266 }, recordingTab);
    paintCardTitle (g, 906, 296, t ("Kayıt"), {});
    paintSectionCard (g, { 268, 558, 1221, 86 }, backupTab);
    paintCardTitle (g, 288, 576, t ("Yedekleme ve aktarım"), {});

    // Read once for all three tiles. As in the navigation, a pointer over a child control does not
    // count as hovering.
    const auto mouse = getMouseXYRelative().toFloat();
    const bool hasMouse = isMouseOver (false);
    for (int i = 0; i < 3; ++i)
        paintThemeTile (g, i, hasMouse, mouse);
    paintStartupRows (g);

    // The recording card.
    caption (g, "KAYDEDİLEN ÇIKIŞ", { 906, 326, 300, 16 });
    caption (g, "KAYIT KLASÖRÜ", { 906, 408, 300, 16 });
    // The folder well ends 8 pixels before the open button, so it depends on where the controls
    // have been laid out. With the button at x = 1200 the well is 286 wide. The text inside is
    // kept from getting a negative width.
    const float wellWidth = (float) openRecordFolderButton.getX() - 8.0f - 906.0f;
    well (g, { 906, 432, wellWidth, 38 });
    fitted (g, state.recordFolder.getFullPathName(), { 918, 432, juce::jmax (wellWidth - 24.0f, 0.0f), 38 },
            pc (pal::buttonText), font (13.0f, 0), 1, 0.75f, juce::Justification::centredLeft);
    fitted (g, t ("Üstteki KAYDET düğmesi seçilen çıkışı WAV olarak bu klasöre kaydeder."), { 906, 484, 563, 36 },
            pc (pal::dimText), font (12.0f, 0), 2);

    // The backup card.
    fitted (g, t ("Kanallar, efektler, çıkışlar, sahneler ve MIDI makroları tek dosyada."),
            { 288, 602, (float) exportButton.getX() - 300.0f, 20 }, pc (pal::secondaryText), font (12.5f, 0), 1, 0.85f,
            juce::Justification::centredLeft);
}

// A theme's tile: a miniature of the window in that theme's own palette.
void SettingsPage::paintThemeTile (juce::Graphics& g, int theme, bool hasMouse, juce::Point<float> mouse) const
{
    // The index is the theme number used by state.theme and makePalette, so the order of the names
    // must match it.
    const char* names[] = { "Kalvor", "Koyu", "Açık" };
    // Tiles are 384.33 wide at a step of 398.33, a gap of 14. The third one ends at 1469, 20
    // pixels inside the card.
    const float x = 288.0f + (float) theme * 398.33f;
    const R tile (x, 78, 384.33f, 162);
    const bool current = state.theme == theme;
    g.setColour (pc (pal::well));
    g.fillRoundedRectangle (tile, 10.0f);
    // The current theme keeps its accent outline even under the pointer; hovering changes only the
    // other tiles.
    g.setColour (current ? pc (pal::accent)
                         : (hasMouse && tile.contains (mouse) ? pc (pal::dimText) : pc (pal::strongBorder)));
    g.drawRoundedRectangle (x + 1, 79, 382.33f, 160, 10.0f, 2.0f);

    // The miniature uses the colours of the theme it stands for, while the frame, radio mark and
    // name use the palette now in use. This lets a theme be previewed without switching to it.
    const auto p = makePalette (theme);
    g.setColour (p[pal::windowBackground]);
    g.fillRoundedRectangle (x + 10, 88, 364.33f, 104, 7.0f);
    g.setColour (p[pal::sidebar]);
    g.fillRoundedRectangle (x + 18, 96, 26, 88, 4.0f);
    g.setColour (p[pal::topBarBottom]);
    g.fillRoundedRectangle (x + 50, 96, 316.33f, 22, 4.0f);
    // Three columns share the bar's width with two gaps of 5, which gives 102.11 each.
    const float w = (316.33f - 10.0f) / 3.0f;
    const float heights[] = { 30, 20, 38 };
    for (int j = 0; j < 3; ++j)
    {
        const float xj = x + 50 + (float) j * (w + 5.0f);
        g.setColour (p[pal::well]);
        g.fillRoundedRectangle (xj, 124, w, 60, 4.0f);
        g.setColour (p[pal::accent]);
        // The bars stand on a common base at y = 178, so their tops are at 148, 158 and 140. The
        // heights are decoration and measure nothing.
        g.fillRoundedRectangle (xj + w / 2 - 4, 178 - heights[j], 8, heights[j], 3.0f);
    }

    g.setColour (current ? pc (pal::accent) : pc (pal::strongBorder));
    // Ring and dot share the centre (x + 18, 214). If one is moved or resized, the other must
    // follow.
    g.drawEllipse (x + 11, 207, 14, 14, 2.0f);
    if (current)
    {
        g.setColour (pc (pal::accent));
        g.fillEllipse (x + 15, 211, 6, 6);
    }
    line (g, t (names[theme]), { x + 34, 204, 200, 20 }, pc (pal::text), font (14.0f, 1));
}

void SettingsPage::paintStartupRows (juce::Graphics& g) const
{
    // The order must match the texts below. Without a start-up function the first row reads as
    // off; the other two come straight from the state.
    const bool rowsOn[] = { isAutostartOn ? isAutostartOn() : false, state.keepInTray, state.volumeKeys };
    const char* rows[3][2] = {
        { "Oturumla başlat", "Oturum açılınca simge tepsisinde kendiliğinden başlar." },
        { "Kapatınca tepside çalış", "Pencereyi kapatınca ses kesilmez. Tamamen kapatmak için tepsi simgesi → Çıkış." },
        { "Klavye ses tuşları", "Ses artır / azalt / sessiz tuşları A1 ve A2'yi birlikte ayarlar (2 dB adım)." },
    };
    for (int i = 0; i < 3; ++i)
    {
        // Rows are 70 apart, starting at 322, 392 and 462, and each begins with its separator
        // line. The last ends at 532, just inside the card's bottom edge at 542.
        const float y = 322.0f + 70.0f * (float) i;
        g.setColour (pc (pal::border));
        g.fillRect (288.0f, y, 562.0f, 1.0f);
        line (g, t (rows[i][0]), { 288, y + 14, 492, 20 }, pc (pal::text), font (14.0f, 1));
        fitted (g, t (rows[i][1]), { 288, y + 36, 492, 18 }, pc (pal::secondaryText), font (12.5f, 0), 1, 0.85f,
                juce::Justification::centredLeft);
        g.setColour (rowsOn[i] ? pc (pal::accent) : pc (pal::trackOff));
        // The switches are painted here rather than being child controls. The 18-pixel knob keeps
        // 3 pixels from either end of the track: it starts at 809 when off and at 829 when on.
        g.fillRoundedRectangle (806, y + 23, 44, 24, 12.0f);
        g.setColour (rowsOn[i] ? pc (pal::textOnAccent) : captionColour());
        g.fillEllipse (rowsOn[i] ? 829.0f : 809.0f, y + 26, 18, 18);
    }
}

} // namespace bramo::ui
