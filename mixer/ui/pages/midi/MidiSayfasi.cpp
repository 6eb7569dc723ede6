// The MIDI page's frame: children, refresh, layout, paint order, device list,
// LED darkening and the header's and device cards' actions.
#include "ui/pages/midi/MidiSayfasi.h"

#include "ui/content/Content.h"
#include "ui/content/ContentParts.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/PaintRoutines.h"
#include "ui/widgets/Palette.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "midi/ControllerProfile.h"
#include "midi/LedFeedback.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
// The literals in this file are UTF-8 bytes with Turkish letters. juce::String's plain const char*
// constructor expects ASCII, so every visible text goes through here.
juce::String tr (const char* utf8)
{
    return fromUtf8 (utf8);
}

// An empty tooltip leaves the button's current one in place, while an empty text does overwrite.
// Callers pass an empty text for a glyph button or for one whose text refresh() fills in.
void restyle (Dugme& b, int kind, const juce::String& text, const juce::String& tooltip = {})
{
    b.kind = kind;
    b.text = text;
    if (tooltip.isNotEmpty())
        b.setTooltip (tooltip);
}

// Items and tips are appended, not replaced, so a second call on the same segment would double its
// choices. Tips pair with items by position.
void setItems (Segment& s, float fontHeight, std::initializer_list<const char*> items,
               std::initializer_list<const char*> tips = {})
{
    s.fontHeight = fontHeight;
    for (auto* i : items)
        s.items.add (tr (i));
    for (auto* t : tips)
        s.tooltips.add (tr (t));
}

// The index in {0.6, 1.5, 3.0} s nearest to a fall time; a tie keeps the earlier choice.
int fallIndexOf (float seconds)
{
    // The strict comparison keeps the current best on a tie, and the search starts from index 1.
    // 1.0 s is 0.4 from 0.6 and 0.5 from 1.5, so it gives 0; 2.25 s is 0.75 from both 1.5 and 3.0,
    // so it stays at 1.
    static constexpr float times[] = { 0.6f, 1.5f, 3.0f };
    int best = 1;
    for (int i = 0; i < 3; ++i)
        if (std::abs (seconds - times[i]) < std::abs (seconds - times[best]))
            best = i;
    return best;
}
} // namespace

// The page keeps a pointer to the state, which must outlive it. The search box comes last because
// it is inserted relative to tabs, which must already be a child. With no parent yet, the page
// counts as standing alone, so updateSearchBox() builds a box here. The default clock can be
// replaced after construction, as installMidiPage() does.
MidiSayfasi::MidiSayfasi (AppState& state)
    : appState (&state), clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    setOpaque (true);
    // mouseDown() moves the focus here to take it away from the search field, which works when the
    // page itself accepts focus.
    setWantsKeyboardFocus (true);

    styleHeaderControls();
    styleMacroEditorControls();
    styleMeterEditorControls();
    addControls();
    wireHeaderControls();
    wireEditorControls();
    updateSearchBox();
}

MidiSayfasi::~MidiSayfasi() = default;

// The tabs, the search field and the buttons and switch of the header and the device column.
void MidiSayfasi::styleHeaderControls()
{
    tabs.equalWidths = false;
    tabs.cornerRadius = 9.0f;
    // The order of the items is the meaning of the tab index used throughout the page: 0 is the
    // macros, 1 the LED meters.
    setItems (tabs, 13.0f, { "Makrolar", "Göstergeler" },
              { "MIDI cihazındaki pot ve tuşlarla kontrolleri sür",
                "Kanalların ses seviyesini MIDI cihazının ışıklarında göster" });

    restyle (learnButton, Dugme::outline, tr ("MIDI ÖĞREN"),
             tr ("Ekrandaki bir kontrole tıkla, sonra MIDI cihazında bir pot ya da tuş oynat: ikisi bağlanır."));
    learnButton.fontWeight = 2;
    learnButton.glyph = [] (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c) { drawLearnGlyph (g, r, c); };
    restyle (newMacroButton, Dugme::primary, tr ("+ YENİ MAKRO"));
    newMacroButton.fontWeight = 2;
    restyle (launchpadLayoutButton, Dugme::outline, tr ("LAUNCHPAD DÜZENİ"),
             tr ("Launchpad ızgarasında her sütun bir kanal: hazır 8 gösterge ekler"));
    launchpadLayoutButton.fontWeight = 2;
    launchpadLayoutButton.glyph = [] (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c) {
        drawPadGlyph (g, r, c, 1.6f);
    };
    restyle (newMeterButton, Dugme::primary, tr ("+ YENİ GÖSTERGE"));
    newMeterButton.fontWeight = 2;
    restyle (refreshDevicesButton, Dugme::neutral, {}, tr ("Cihazları yenile"));
    refreshDevicesButton.cornerRadius = 6.0f;
    refreshDevicesButton.glyph = [] (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c) {
        drawRefreshGlyph (g, r, c);
    };
    logoSwitch.setTooltip (tr ("Launchpad ve APC mini gibi ızgaralı cihazlarda logo animasyonu: Kalvor Tessel açılınca "
                               "(bilgisayar açılırken) Tessel logosu, Kalvor Orrin'ya bağlanınca Orrin logosu. "
                               "Açınca hemen bir kez gösterir."));
}

// The name labels of both editors and the macro editor's controls.
void MidiSayfasi::styleMacroEditorControls()
{
    for (auto* label : { &macroNameLabel, &meterNameLabel })
    {
        // A single click does nothing and a double click edits. The last false means that losing
        // focus keeps the typed text instead of discarding it.
        label->setEditable (false, true, false);
        label->setBorderSize ({ 0, 0, 0, 0 });
        label->setFont (makeFont (21.0f, 2, false, 0.0f));
        label->setTooltip (tr ("Adı değiştirmek için çift tıkla"));
    }
    macroEnableSwitch.setTooltip (tr ("Makroyu aç / kapat"));
    // The text stays empty here because refresh() picks it from the learn state and from whether
    // the macro already has a source.
    restyle (sourceLearnButton, Dugme::neutral, {}, tr ("Sonraki MIDI mesajı bu makronun kaynağı olur"));
    sourceLearnButton.fontHeight = 12.0f;
    sourceLearnButton.cornerRadius = 6.0f;
    // The item order must stay that of the macro's kip values 0 to 4, since refresh() copies the
    // number straight into selectedIndex.
    setItems (modeSegment, 11.5f, { "Otomatik", "Mutlak", "Göreli", "Değiştir", "Basılı" });
    // Unlike the mode segment, these positions are not the stored isik.kip values: the last item
    // stands for 0. A change of order here has to be matched in the switch in refresh().
    setItems (lightSegment, 11.5f, { "Otomatik", "Renk", "Değer", "Kapalı" },
              { "Tuş → renk, pot → değer", "Açıkken bir renk, kapalıyken başka renk",
                "Kontrolün konumu 0–127 olarak geri gider", "Işık gönderme" });
    restyle (blinkButton, Dugme::quiet, tr ("YANIP SÖN"), tr ("Yanıkken yanıp sönsün (kayıt gibi)"));
    blinkButton.fontHeight = 11.5f;
    restyle (addTargetButton, Dugme::neutral, tr ("+ Hedef ekle"));
    addTargetButton.fontHeight = 12.0f;
    addTargetButton.cornerRadius = 6.0f;
    restyle (deleteMacroButton, Dugme::textOnly, tr ("Makroyu sil"));
    deleteMacroButton.fontHeight = 12.5f;
    deleteMacroButton.justification = juce::Justification::centredLeft;
}

void MidiSayfasi::styleMeterEditorControls()
{
    meterEnableSwitch.setTooltip (tr ("Göstergeyi aç / kapat"));
    setItems (meterSubTabs, 12.5f, { "Tuşlar ve renkler", "Hassasiyet" });
    meterSourceBox.setTooltip (tr ("Göstergenin gösterdiği ses (kanal ya da çıkış)"));
    meterDeviceBox.setTooltip (tr ("Işıkların gideceği MIDI cihazı"));
    meterChannelBox.setTooltip (tr ("MIDI kanalı (çoğu cihazda 1)"));
    restyle (learnKeysButton, Dugme::neutral, {},
             tr ("Cihazda göstergenin tuşlarına alttan üste sırayla bas. Yanlış bastığın tuşa tekrar bas: çıkar."));
    learnKeysButton.fontHeight = 12.5f;
    restyle (clearKeysButton, Dugme::neutral, tr ("Temizle"));
    clearKeysButton.fontHeight = 12.5f;
    setItems (formatSegment, 12.0f, { "Çubuk · ışıklar yanar", "Değer · 0–127" },
              { "Tuşlar alttan üste yanar (yeşil / sarı / kırmızı)",
                "Seviye 0–127 olarak gider (LED halkalı pot, motorlu fader)" });
    setItems (sensitivitySegment, 12.0f, { "Düşük", "Normal", "Yüksek", "Özel" },
              { "-36 dB'den 0 dB'ye: yalnız yüksek sesler ışık yakar",
                "-48 dB'den 0 dB'ye: mikserdeki göstergelerle aynı",
                "-60 dB'den -6 dB'ye: kısık sesler de ışık yakar, çubuk kolay dolar",
                "Aralığı aşağıdaki kaydırıcıdan sürükle" });
    // These three choices are in the order of the times in fallIndexOf(), whose result is used
    // directly as the selected index.
    setItems (fallSegment, 12.0f, { "Hızlı", "Normal", "Yavaş" },
              { "Işıklar 0,6 sn'de söner: her vuruş ayrı görünür", "1,5 sn: mikserdeki göstergelerle aynı",
                "3 sn: daha sakin, akıcı hareket" });
    peakHoldSwitch.setTooltip (tr ("En yüksek ışık 1,5 sn yanık kalır (tepe gösterge)"));
    restyle (applyToAllButton, Dugme::neutral, tr ("Bu hassasiyeti tüm göstergelere uygula"),
             tr ("Aralık, düşüş hızı ve tepe tutma bütün göstergelere kopyalanır (tuşlar ve renkler değişmez)"));
    applyToAllButton.fontHeight = 12.5f;
    restyle (deleteMeterButton, Dugme::textOnly, tr ("Göstergeyi sil"));
    deleteMeterButton.fontHeight = 12.5f;
    deleteMeterButton.justification = juce::Justification::centredLeft;
}

void MidiSayfasi::addControls()
{
    // The controls of both tabs become children once and stay so; layoutChildren() decides which
    // are visible. The order here is also the stacking order, later ones on top. The search box is
    // absent because updateSearchBox() creates and removes it as needed.
    for (auto* c : std::initializer_list<juce::Component*> { &tabs,
                                                             &learnButton,
                                                             &newMacroButton,
                                                             &launchpadLayoutButton,
                                                             &newMeterButton,
                                                             &refreshDevicesButton,
                                                             &logoSwitch,
                                                             &macroEnableSwitch,
                                                             &sourceLearnButton,
                                                             &modeSegment,
                                                             &lightSegment,
                                                             &blinkButton,
                                                             &addTargetButton,
                                                             &deleteMacroButton,
                                                             &meterEnableSwitch,
                                                             &meterSourceBox,
                                                             &meterDeviceBox,
                                                             &meterChannelBox,
                                                             &learnKeysButton,
                                                             &clearKeysButton,
                                                             &formatSegment,
                                                             &deleteMeterButton,
                                                             &meterSubTabs,
                                                             &sensitivitySegment,
                                                             &fallSegment,
                                                             &peakHoldSwitch,
                                                             &applyToAllButton,
                                                             &macroNameLabel,
                                                             &meterNameLabel })
        addAndMakeVisible (c);
}

void MidiSayfasi::wireHeaderControls()
{
    // onLearnMode is tested at the click and not here, because the owner assigns it after the
    // constructor has run.
    tabs.onChange = [this] (int i) { selectTab (i); };
    learnButton.onClick = [this] {
        if (onLearnMode)
            onLearnMode();
    };
    refreshDevicesButton.onClick = [this] { refreshDevices(); };
    logoSwitch.onClick = [this] { toggleLogo(); };
}

// ---------------------------------------------------------------------------
// Header and device actions

void MidiSayfasi::selectTab (int index)
{
    // Leaving a tab ends the learning that belongs to it, so a MIDI learn started on one tab does
    // not go on while its editor is hidden. Going to tab 1 resets learnMacro, going back to tab 0
    // resets learnMeter.
    tab = index;
    if (index != 0)
        learnMacro = -1;
    else
        learnMeter = -1;
    refresh();
}

void MidiSayfasi::clearSearch()
{
    // The search text has two homes: the box while it exists, and searchText while it does not.
    // Both are emptied so that the old term cannot return when the box is rebuilt. The box is set
    // without a change message, so onTextChange does not run.
    searchText.clear();
    if (searchBox != nullptr)
    {
        searchBox->setText ({}, false); // also forgets the undo history
        searchBox->repaint();
    }
    repaint();
}

void MidiSayfasi::visibilityChanged()
{
    // The condition in updateSearchBox() depends on visibility, on the parent chain and on the
    // window, so each of the three hooks runs the check again when its part changes.
    updateSearchBox();
}

void MidiSayfasi::parentHierarchyChanged()
{
    updateSearchBox();
}

void MidiSayfasi::windowShown (bool shown)
{
    // The flag is kept because the visibility and parent hooks evaluate the same condition later
    // and need the window's last known state.
    windowShows = shown;
    updateSearchBox();
}

void MidiSayfasi::updateSearchBox()
{
    // A page standing alone is only ever drawn into an image, and draws its field.
    const bool wanted = (windowShows && isShowing()) || (getParentComponent() == nullptr && ! isOnDesktop());
    // Nothing happens when the box already exists exactly when it is wanted. This makes the
    // function cheap to call from every hook, and a repeated call does not destroy the text, caret
    // or focus of a box in use.
    if (wanted == (searchBox != nullptr))
        return;
    if (! wanted)
    {
        // The text has to be taken out before the box is destroyed; makeSearchBox() puts it into
        // the next one, so a search survives hiding and showing the page.
        searchText = searchBox->getText();
        searchBox.reset();
        return;
    }
    searchBox = makeSearchBox();
    searchBox->onTextChange = [this] {
        // A new term gives a different filtered list, in which the old scroll position would point
        // at unrelated rows, so the list goes back to its top.
        macroScroll = 0;
        repaint();
    };
    searchBox->onEscapeKey = [this] { clearSearch(); };
    // Where it always stood among the children: just above the tabs.
    addChildComponent (*searchBox, getIndexOfChildComponent (&tabs) + 1);
    // The box was added hidden; this call gives it its bounds and shows it if the macro tab is the
    // current one.
    placeSearchBox (*searchBox);
}

// Builds a complete box without a parent or handlers. updateSearchBox() makes a live child of it,
// while paintOverChildren() uses one for a single drawing and drops it, which is why everything
// visible about the field must be set in here.
std::unique_ptr<juce::TextEditor> MidiSayfasi::makeSearchBox()
{
    auto box = std::make_unique<juce::TextEditor>();
    // A box without a parent cannot inherit the page's look and feel, so it is given explicitly
    // for the case where it is just drawn.
    box->setLookAndFeel (&getLookAndFeel());
    box->setFont (makeFont (13.0f, 0, false, 0.0f));
    box->setIndents (0, 0);
    box->setJustification (juce::Justification::centredLeft);
    styleSearchBox (*box);
    box->setText (searchText, false);
    // styleSearchBox() ran while the box was still empty, so the restored text is coloured again
    // after it has been put in.
    box->applyColourToAllText (pc (pal::text));
    return box;
}

// Also run by refresh() on the live box, so that it follows a palette change. A TextEditor's
// existing text keeps the colour it was inserted with, hence the applyColourToAllText() beside the
// colour ids. The background and outlines are transparent and let the page's own painting show
// through.
void MidiSayfasi::styleSearchBox (juce::TextEditor& box)
{
    box.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    box.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    box.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    box.setColour (juce::TextEditor::textColourId, pc (pal::text));
    box.applyColourToAllText (pc (pal::text));
    box.setTextToShowWhenEmpty (tr ("Makro ya da hedef ara"),
                                pc (pal::dimText).interpolatedWith (pc (pal::secondaryText), 0.4f));
}

void MidiSayfasi::placeSearchBox (juce::TextEditor& box)
{
    // Fills the gap between the tabs and the learn button, so both must have their bounds first.
    // It leaves 44 on the left and 64 - 44 = 20 on the right. With tabs ending at 572 and the
    // button at 797, the box starts at 616, is 161 wide and ends at 777.
    box.setBounds (tabs.getRight() + 44, 16, learnButton.getX() - tabs.getRight() - 64, 40);
    box.setVisible (tab == 0);
}

void MidiSayfasi::refreshDevices()
{
    appState->midiInputs.updateOpenInputs();
    appState->midiOutputs.rescan();
    repaint();
}

void MidiSayfasi::toggleLogo()
{
    // The outputs own the setting and the switch mirrors it. Turning it on plays the animation at
    // once as confirmation; turning it off just stores the state.
    auto& outputs = appState->midiOutputs;
    outputs.logoEnabled = ! outputs.logoEnabled;
    logoSwitch.on = outputs.logoEnabled;
    logoSwitch.repaint();
    if (outputs.logoEnabled)
        outputs.playLogoOnAll (clock(), 0);
}

void MidiSayfasi::toggleListening (const MidiDeviceEntry& entry)
{
    // The enabled list loses every entry for the device by identifier or name,
    // gains it back at the end when it was not listening, and the inputs are
    // opened or closed to match.
    auto& inputs = appState->midiInputs;
    // The new state is the opposite of the one recorded in the entry, so the entry should come
    // from a fresh listDevices(), as it does in mouseUp(). toggleLights() works the same way for
    // the output side.
    inputs.setInputEnabled (juce::MidiDeviceInfo (entry.inputName, entry.inputIdentifier), ! entry.inputEnabled);
    repaint();
}

void MidiSayfasi::toggleLights (const MidiDeviceEntry& entry)
{
    appState->midiOutputs.setOutputEnabled (juce::MidiDeviceInfo (entry.outputName, entry.outputIdentifier),
                                            ! entry.outputEnabled);
    repaint();
}

// ---------------------------------------------------------------------------
// Model

std::vector<MidiDeviceEntry> MidiSayfasi::listDevices() const
{
    // Joins the separate input and output lists into one entry per device. Every input gets its
    // own entry first, in list order; then each output looks for an input to join.
    std::vector<MidiDeviceEntry> list;
    for (const auto& row : appState->midiInputs.listInputs())
    {
        MidiDeviceEntry e;
        e.name = row.name;
        e.hasInput = true;
        e.inputIdentifier = row.identifier;
        e.inputName = row.name;
        e.inputEnabled = row.enabled;
        e.inputOpen = row.open;
        e.lastMessageMs = row.lastActivity;
        list.push_back (e);
    }

    for (const auto& out : appState->midiOutputs.listOutputs())
    {
        // An output joins the first entry with the same device key that has no output yet. Two
        // identical controllers therefore pair up in order, first output with first input, second
        // with second. An output left without a partner gets an entry of its own, with hasInput
        // left at its default.
        const auto key = midi::deviceKey (out.name);
        MidiDeviceEntry* taker = nullptr;
        for (auto& e : list)
            if (! e.hasOutput && midi::deviceKey (e.name) == key)
            {
                taker = &e;
                break;
            }
        if (taker == nullptr)
        {
            list.emplace_back();
            // The pointer is taken after emplace_back(), since growing the vector may move its
            // elements. It is used up before the next output can add another entry.
            taker = &list.back();
            taker->name = out.name;
        }
        taker->hasOutput = true;
        taker->outputIdentifier = out.identifier;
        taker->outputName = out.name;
        taker->outputEnabled = out.enabled;
        taker->outputOpen = out.open;
    }
    return list;
}

float MidiSayfasi::deviceCardsHeight() const
{
    // The device list is read again on each call, so the height follows devices coming and going;
    // it is not a cached value.
    return midipage::deviceCardsHeight ((int) listDevices().size());
}

void MidiSayfasi::darkenAllLeds()
{
    // darkenAll also forgets every port's shown values; the controllers stay
    // in programmer mode, so the next feedback tick lights the new state.
    appState->midiOutputs.darkenAll();
}

void MidiSayfasi::toggleMeterKey (midi::LedMeter& meter, midi::LedMeterKey key)
{
    // The lights go dark before the key list changes. A key that is taken out no longer belongs to
    // the meter, and would otherwise be left showing its last colour.
    darkenAllLeds();
    auto& keys = meter.noktalar;
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (*it == key)
        {
            // Pressing a key that is already in the list removes it. The function returns at once
            // because erase() invalidates the iterator the loop runs on.
            keys.erase (it);
            return;
        }
    // A new key goes to the end, so the list keeps the order of the presses, which the user makes
    // from bottom to top. At 32 keys a further new one is ignored, while removing still works.
    if (keys.size() < 32)
        keys.push_back (key);
}

void MidiSayfasi::toggleMeterKey (int meterIndex, int keyKind, int keyNumber)
{
    auto& meters = appState->ledMeters;
    // An index outside the list, such as -1, changes nothing and leaves the lights as they are.
    if (meterIndex < 0 || meterIndex >= (int) meters.size())
        return;
    toggleMeterKey (meters[(size_t) meterIndex], midi::LedMeterKey { keyKind, keyNumber });
}

// Returns 0 when the outputs have one for this name, 1 when a matching device is enabled but the
// first test found none, 2 when the matching devices are all disabled, and 3 when nothing matches.
int MidiSayfasi::lightOutputState (const juce::String& name) const
{
    const auto& outputs = appState->midiOutputs;
    if (name.isNotEmpty() && outputs.hasOutputFor (name))
        return 0;

    bool matched = false;
    for (const auto& out : outputs.listOutputs())
    {
        if (out.name != name && ! midi::sameMidiDevice (out.name, name))
            continue;
        if (out.enabled)
            return 1;
        // A disabled match is just noted and the search goes on, because an enabled match further
        // down the list takes precedence.
        matched = true;
    }
    return matched ? 2 : 3;
}

// ---------------------------------------------------------------------------
// Refresh and layout

void MidiSayfasi::refresh()
{
    // Copies the model into the controls, then lays out and repaints. The values are written to
    // the controls directly, so a change to the macros, meters, selection or learn state shows up
    // in them after this call.
    auto& st = *appState;

    logoSwitch.on = st.midiOutputs.logoEnabled;
    tabs.selectedIndex = tab;
    tabs.badges = { (int) st.macros.size(), (int) st.ledMeters.size() };

    // Buttons hold a copy of their colour, so it is fetched again on every refresh to follow the
    // current palette.
    addTargetButton.textColour = pc (pal::accent);
    deleteMacroButton.textColour = dangerColour();
    deleteMeterButton.textColour = dangerColour();

    if (tab == 0)
        if (auto* m = selectedMacro())
        {
            // Set without notification, so that showing the placeholder for an unnamed macro is
            // not taken for a rename by the user.
            macroNameLabel.setText (m->ad.isEmpty() ? tr ("Adsız makro") : m->ad, juce::dontSendNotification);
            macroEnableSwitch.on = m->acik;
            const bool learning = learnMacro == selectedMacroIndex;
            sourceLearnButton.text = learning ? tr ("Vazgeç")
                                              : (m->source.tur != 0 ? tr ("Yeniden öğren") : tr ("Öğren"));
            sourceLearnButton.selected = learning;
            // A value outside 0 to 4 leaves the segment on its previous choice, which keeps
            // selectedIndex within the five items.
            if (m->kip >= 0 && m->kip <= 4)
                modeSegment.selectedIndex = m->kip;
            // Translates the stored light mode to the segment's order: 1, 2 and 3 become 0, 1 and
            // 2, and 0 (off) becomes 3, the last item. Any other value leaves the selection alone.
            switch (m->isik.kip)
            {
                case 1: lightSegment.selectedIndex = 0; break;
                case 2: lightSegment.selectedIndex = 1; break;
                case 3: lightSegment.selectedIndex = 2; break;
                case 0: lightSegment.selectedIndex = 3; break;
                default: break;
            }
            blinkButton.selected = m->isik.yanip;
            addTargetButton.text = tr ("+ Hedef ekle");
        }

    if (tab == 1)
        if (auto* g = selectedMeter())
        {
            meterNameLabel.setText (g->ad.isEmpty() ? tr ("Adsız gösterge") : g->ad, juce::dontSendNotification);
            meterEnableSwitch.on = g->acik;
            meterSourceBox.text = midi::meterSourceName (g->kaynak, st.trackNames.data(), st.outputNames.data());
            meterDeviceBox.text = g->cihazAdi.isEmpty() ? tr ("Cihaz seç") : g->cihazAdi;
            meterDeviceBox.dim = g->cihazAdi.isEmpty();
            meterChannelBox.text = juce::String (g->kanal);
            const bool learning = learnMeter == selectedMeterIndex;
            learnKeysButton.text = learning ? tr ("Bitti (cihazda bas…)") : tr ("Tuşları öğren");
            learnKeysButton.selected = learning;
            formatSegment.selectedIndex = g->bicim == 1 ? 1 : 0;
            meterSubTabs.selectedIndex = meterEditorTab;
            sensitivitySegment.selectedIndex = meterRangePreset (*g);
            // This shows the nearest choice without changing the meter: a stored 2.0 s is
            // displayed as the middle item, being 0.5 from 1.5 and 1.0 from 3.0, and dusus remains
            // 2.0.
            fallSegment.selectedIndex = fallIndexOf (g->dusus);
            peakHoldSwitch.on = g->tepe;
        }

    for (auto* label : { &macroNameLabel, &meterNameLabel })
    {
        label->setFont (makeFont (21.0f, 2, false, 0.0f));
        label->setColour (juce::Label::textColourId, pc (pal::text));
        label->setColour (juce::Label::backgroundWhenEditingColourId, pc (pal::well));
        label->setColour (juce::Label::outlineWhenEditingColourId, pc (pal::accent));
    }
    if (searchBox != nullptr)
        styleSearchBox (*searchBox);

    // The layout comes after the values because which controls are visible, and where some of them
    // stand, depends on the tab, the selection and the light mode.
    layoutChildren();
    for (auto* c : getChildren())
        c->repaint();
    repaint();
}

void MidiSayfasi::resized()
{
    layoutChildren();
}

void MidiSayfasi::layoutChildren()
{
    // Places every control at fixed page coordinates, including those of the hidden tab, and
    // switches visibility by tab, selection and editor sub-tab. It must run after any of these
    // changes, not just after a resize.
    const bool macros = tab == 0;
    const bool meters = tab == 1;

    const int tabsWidth = (int) tabs.getIdealWidth();
    // On the macro tab the tabs start to the right of the device column; the meter tab has no such
    // column, so they move to the left edge.
    tabs.setBounds (macros ? 372 : 16, 16, tabsWidth, 40);
    tabs.setVisible (true);

    newMacroButton.setBounds (949, 16, 136, 40);
    // The button hangs on its right neighbour: 949 - 152 = 797, and with a width of 142 it ends at
    // 939, 10 before the next one. The Launchpad button below is placed the same way: 851 - 210 =
    // 641, ending at 841.
    learnButton.setBounds (newMacroButton.getX() - 152, 16, 142, 40);
    if (searchBox != nullptr)
        placeSearchBox (*searchBox);
    refreshDevicesButton.setBounds (310, 32, 30, 30);
    // The switch sits under the device cards and moves with their number. A card height of 200
    // puts it at 212 + 18 = 230.
    logoSwitch.setBounds (296, (int) (deviceCardsHeight() + 12.0f) + 18, 44, 24);
    for (auto* c :
         std::initializer_list<juce::Component*> { &newMacroButton, &learnButton, &refreshDevicesButton, &logoSwitch })
        c->setVisible (macros);

    newMeterButton.setBounds (851, 16, 164, 40);
    launchpadLayoutButton.setBounds (newMeterButton.getX() - 210, 16, 200, 40);
    newMeterButton.setVisible (meters);
    launchpadLayoutButton.setVisible (meters);

    // Macro editor.
    auto* macro = macros ? selectedMacro() : nullptr;
    // True when the light mode in effect is the colour one, whether chosen or arrived at
    // automatically. It adds a row to the editor: the blink button appears at 390 to 430 and the
    // add-target button moves from 396 down to 446 to make room. Without a selected macro it is
    // false.
    const bool colour = macro != nullptr && effectiveLightMode (*macro) == 2;
    macroNameLabel.setBounds (1119, 50, 312, 30);
    macroEnableSwitch.setBounds (1439, 44, 44, 24);
    sourceLearnButton.setBounds (1359, 130, 112, 32);
    modeSegment.setBounds (1119, 214, 364, 38);
    lightSegment.setBounds (1119, 306, 364, 38);
    blinkButton.setBounds (1371, 390, 112, 40);
    addTargetButton.setBounds (1373, colour ? 446 : 396, 110, 28);
    deleteMacroButton.setBounds (1119, 690, 140, 22);
    for (auto* c :
         std::initializer_list<juce::Component*> { &macroNameLabel, &macroEnableSwitch, &sourceLearnButton,
                                                   &modeSegment, &lightSegment, &addTargetButton, &deleteMacroButton })
        c->setVisible (macro != nullptr);
    blinkButton.setVisible (colour);

    // LED meter editor.
    auto* meter = meters ? selectedMeter() : nullptr;
    const bool grid = meter != nullptr && meterUsesPadGrid (*meter);
    meterNameLabel.setBounds (1049, 50, 382, 30);
    meterEnableSwitch.setBounds (1439, 44, 44, 24);
    meterSubTabs.setBounds (1049, 92, 434, 36);
    deleteMeterButton.setBounds (1049, 690, 150, 22);
    for (auto* c : std::initializer_list<juce::Component*> { &meterNameLabel, &meterEnableSwitch, &meterSubTabs,
                                                             &deleteMeterButton })
        c->setVisible (meter != nullptr);

    meterSourceBox.setBounds (1049, 162, 160, 38);
    meterDeviceBox.setBounds (1219, 162, 184, 38);
    meterChannelBox.setBounds (1413, 162, 70, 38);
    // With a pad grid the two key buttons are stacked at its right, at 1333. Without one they
    // stand side by side lower down: the first ends at 1061 + 200 = 1261 and the second starts at
    // 1271.
    learnKeysButton.setBounds (grid ? juce::Rectangle<int> (1333, 430, 150, 32)
                                    : juce::Rectangle<int> (1061, 458, 200, 32));
    clearKeysButton.setBounds (grid ? juce::Rectangle<int> (1333, 470, 150, 32)
                                    : juce::Rectangle<int> (1271, 458, 110, 32));
    for (auto* c : std::initializer_list<juce::Component*> { &meterSourceBox, &meterDeviceBox, &meterChannelBox,
                                                             &learnKeysButton, &clearKeysButton })
        c->setVisible (meter != nullptr && meterEditorTab == 0);

    formatSegment.setBounds (1049, 160, 434, 38);
    sensitivitySegment.setBounds (1049, 252, 434, 38);
    fallSegment.setBounds (1049, 470, 434, 38);
    peakHoldSwitch.setBounds (1439, 534, 44, 24);
    applyToAllButton.setBounds (1049, 590, 300, 36);
    for (auto* c : std::initializer_list<juce::Component*> { &formatSegment, &sensitivitySegment, &fallSegment,
                                                             &peakHoldSwitch, &applyToAllButton })
        c->setVisible (meter != nullptr && meterEditorTab == 1);
}

// ---------------------------------------------------------------------------
// Paint

void MidiSayfasi::paint (juce::Graphics& g)
{
    // Opaque: the corners get the flat colour that lies behind them (the content's background), so
    // nothing below this component is painted.
    if (! fingerprinting)
    {
        // Tells the repaints that showChanges() requested from those that came from elsewhere. A
        // requested area is crossed off once painted; any other is remembered as stray, since it
        // may have drawn a state that shownPrint does not describe, and showChanges() paints it
        // again. Fingerprinting runs call paint() too but put nothing on screen, so they are left
        // out.
        const auto clip = g.getClipBounds();
        if (lookAsked.containsRectangle (clip))
            lookAsked.subtract (clip);
        else
            strayAreas.add (clip);
    }
    paintCache.paintOver (g, getLocalBounds(), pc (pal::windowBackground),
                          [this] (juce::Graphics& c) { paintContent (c); });
}

void MidiSayfasi::paintOverChildren (juce::Graphics& g)
{
    // Drawn into an image while it does not show, the page draws the field it
    // would have; nothing else lies over the field's place.
    if (searchBox != nullptr)
        return;
    // A temporary box takes the place of the missing one, built and placed by the same functions
    // so that the image matches the live page. On the meter tab placeSearchBox() hides it and
    // nothing is drawn.
    auto field = makeSearchBox();
    placeSearchBox (*field);
    if (! field->isVisible())
        return;
    juce::Graphics::ScopedSaveState saved (g);
    // The clip is reduced while the origin is still the page's, because the bounds are in page
    // coordinates; the origin moves to the field afterwards. If nothing of the field lies in the
    // clip, the drawing is skipped. The saved state undoes both changes.
    if (g.reduceClipRegion (field->getBounds()))
    {
        g.setOrigin (field->getPosition());
        field->paintEntireComponent (g, false);
    }
}

bool MidiSayfasi::showChanges()
{
    // Lights, the monitor and device lists change while the page is shown; a
    // fingerprint of the drawing says what did, so a page at rest repaints
    // nothing. A drawing that cannot be fingerprinted (0) always repaints.
    fingerprinting = true;
    // Runs paint() to get a number for the drawing, then compares it with the number from the
    // previous call. The flag around it keeps this run out of the stray-area records.
    const auto own = PaintCache::fingerprint (getLocalBounds(), 1.0f, [this] (juce::Graphics& g) { paint (g); });
    fingerprinting = false;
    const bool all = own == 0 || own != shownPrint;
    shownPrint = own;
    // Requests left from the previous round are dropped, and the set is rebuilt below: each
    // repaint is paired with an add of the same area, so that the paint it causes is recognised as
    // requested.
    lookAsked.clear();
    if (all)
    {
        repaint();
        lookAsked.add (getLocalBounds());
    }
    else
        for (const auto& area : strayAreas)
        {
            repaint (area);
            lookAsked.add (area);
        }
    strayAreas.clear();
    for (auto* child : getChildren())
    {
        if (! child->isVisible())
        {
            // A hidden child's print is forgotten. When it is shown again its entry starts at
            // zero, which matches no usable print, so it is repainted.
            shownChildPrints.erase (child);
            continue;
        }
        const auto print = PaintCache::fingerprint (
            child->getLocalBounds(), 1.0f, [child] (juce::Graphics& g) { child->paintEntireComponent (g, true); });
        auto& shown = shownChildPrints[child];
        // When the whole page is being repainted its children are covered already, so a child asks
        // for its own repaint just when the page does not. Its print is stored in both cases,
        // ready for the next comparison.
        if (! all && (print == 0 || print != shown))
        {
            child->repaint();
            // lookAsked holds page coordinates, so the child's area is added as it lies in the
            // parent.
            lookAsked.add (child->getBoundsInParent());
        }
        shown = print;
    }
    return true;
}

void MidiSayfasi::paintContent (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (pc (pal::well));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);
    g.setColour (pc (pal::border));
    // A one-pixel line is centred on its path, so the half-pixel inset puts it fully inside the
    // edge pixels. jmax keeps the size from going negative while the page has no area.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 8.0f, 1.0f);

    if (tab == 0)
    {
        paintDeviceCards (g);
        paintMonitor (g);
        paintSearchField (g);
        paintMacroList (g);
        paintMacroEditor (g);
    }
    else if (tab == 1)
    {
        g.setColour (pc (pal::secondaryText));
        g.setFont (makeFont (13.0f, 0, false, 0.0f));
        // The text takes the space between the tabs and the Launchpad button, 16 from the one and
        // 10 from the other. With tabs ending at 216 and the button at 641, it starts at 232, is
        // 399 wide and ends at 631.
        g.drawFittedText (tr ("Kanalların sesi cihazının ışıklarında hareket eder."),
                          { tabs.getRight() + 16, 16, launchpadLayoutButton.getX() - tabs.getRight() - 26, 40 },
                          juce::Justification::centredLeft, 1, 0.8f);
        paintMeterCards (g);
        paintMeterEditor (g);
    }
}

bool MidiSayfasi::isHovered (juce::Rectangle<float> area) const
{
    // The false excludes children: with the pointer on a control, the area painted beneath it does
    // not light up.
    if (! isMouseOver (false))
        return false;
    const auto p = getMouseXYRelative().toFloat();
    // The right and bottom edges are excluded, so two areas that touch are never both hovered.
    return p.x >= area.getX() && p.x < area.getRight() && p.y >= area.getY() && p.y < area.getBottom();
}

// ---------------------------------------------------------------------------
// Pointer

void MidiSayfasi::mouseMove (const juce::MouseEvent&)
{
    // Hover is worked out from the pointer's position during painting, so a move has to trigger a
    // repaint to update it.
    repaint();
}

void MidiSayfasi::mouseDown (const juce::MouseEvent& e)
{
    // A press on the page takes the focus from the search field, so that further key presses no
    // longer go into it.
    if (searchBox != nullptr && searchBox->hasKeyboardFocus (true))
        grabKeyboardFocus();
    // Both drag states are cleared before the panels see the press and may start a new drag. A
    // value left over would make mouseUp() end a drag that never began.
    dragTarget = -1;
    rangeHandle = -1;
    mouseDownOnPanels (e);
}

void MidiSayfasi::mouseDrag (const juce::MouseEvent& e)
{
    mouseDragOnPanels (e);
}

void MidiSayfasi::mouseUp (const juce::MouseEvent& e)
{
    // A drag ends here and is saved once, not at every step.
    if (dragTarget >= 0)
    {
        // The return keeps the release from also counting as a click on whatever is under the
        // pointer. The range handle below is treated alike.
        dragTarget = -1;
        edited();
        return;
    }
    if (rangeHandle >= 0)
    {
        rangeHandle = -1;
        edited();
        return;
    }

    if (tab == 0)
    {
        // One list serves both the hit test and the lookup, so the index found refers to the same
        // entry.
        const auto devices = listDevices();
        // The wheel changes deviceScroll without a limit and devices may have gone since, so it is
        // brought into range before rows are derived from it.
        deviceScroll = midipage::clampDeviceScroll (deviceScroll, (int) devices.size());
        if (const auto hit = midipage::deviceSwitchAt (e.position, deviceScroll, (int) devices.size()))
        {
            const auto& entry = devices[(size_t) hit->device];
            if (! hit->light && entry.hasInput)
                return toggleListening (entry);
            if (hit->light && entry.hasOutput)
                return toggleLights (entry);
            // A hit on a switch the device has no port for ends here too, so it is not passed on
            // to the macro panels.
            return;
        }
        mouseUpOnMacroPanels (e);
    }
    else if (tab == 1)
    {
        mouseUpOnMeterPanels (e);
    }
}

void MidiSayfasi::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // One wheel event moves one step, whatever the size of its delta; a positive delta goes
    // towards the start of the list.
    const int step = wheel.deltaY > 0.0f ? -1 : 1;
    // The card height is needed on the macro tab alone, so the device list is not read on the
    // other one. The steps below are added unclamped; the limits are applied where a scroll value
    // is used, as mouseUp() does for the devices.
    switch (midipage::wheelAreaAt (e.position, tab, tab == 0 ? deviceCardsHeight() : 0.0f))
    {
        case midipage::WheelArea::devices: deviceScroll += step; break;
        case midipage::WheelArea::macroList: macroScroll += step; break;
        case midipage::WheelArea::targets: targetScroll += step; break;
        case midipage::WheelArea::meterGrid: meterScroll += step; break;
        case midipage::WheelArea::none: break;
    }
    repaint();
}

// ---------------------------------------------------------------------------
// The content's seam

void installMidiPage (ContentParts& parts)
{
    // The page keeps a pointer into the content, and its callbacks hold the content by reference
    // or pointer, so the content must outlive the page it creates here.
    parts.midiPage = [] (Content& content) -> std::unique_ptr<juce::Component> {
        auto page = std::make_unique<MidiSayfasi> (content.state);
        page->targetContext = &content.targetContext;
        page->clock = [&content] { return content.clock(); };
        // A crash between timed saves loses no edit made on this page.
        page->onEdited = [&content] { (void) content.state.save(); };
        auto* c = &content;
        page->onLearnMode = [c] {
            // The hook is looked up when the button is clicked, so it may be installed after this
            // page; while it is empty the button does nothing.
            if (const auto& enter = contentParts().enterLearnMode)
                enter (*c);
        };
        return page;
    };

    // The page reloads itself whenever the content refreshes with it shown.
    parts.refreshPage = [previous = parts.refreshPage] (Content& content, int page) {
        // The hook installed earlier is captured before being replaced and runs first, so
        // installing this page adds to the refresh chain instead of cutting it. It is empty if
        // nothing was installed before.
        if (previous)
            previous (content, page);
        // The cast gives null when the page has not been created or is some other component, and
        // the refresh is then skipped.
        if (page == midiPageIndex)
            if (auto* midiPage = dynamic_cast<MidiSayfasi*> (content.midiPage.get()))
                midiPage->refresh();
    };
}

} // namespace bramo::ui
