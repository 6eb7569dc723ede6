// The device menus read back as data (ids, texts, ticks, enabled) without
// showing them, and the small text routines.

#include "AppTestSupport.h"

#include "app/DeviceMenu.h"
#include "app/TextRoutines.h"
#include "app/VirtualAsioDriver.h"

#include <gtest/gtest.h>

namespace bramo::test
{
namespace
{

// One menu entry as plain values, so a whole menu compares with a list in one check. Headers carry
// id 0 and separators id -1 with the text ---, which keeps both apart from entries that can be
// chosen.
struct Item
{
    bool header;
    int id;
    std::string text;
    bool ticked;
    bool enabled;

    bool operator== (const Item& o) const
    {
        return header == o.header && id == o.id && text == o.text && ticked == o.ticked && enabled == o.enabled;
    }
};

// Lets GoogleTest print a readable entry on a mismatch; it has to stay in Item's namespace to be
// found. A ticked microphone prints as 105 'WDM:  Mikrofon' ticked.
std::ostream& operator<< (std::ostream& os, const Item& i)
{
    return os << (i.header ? "[header] " : "") << i.id << " '" << i.text << "'" << (i.ticked ? " ticked" : "")
              << (i.enabled ? "" : " disabled");
}

Item header (const char* text)
{
    return { true, 0, text, false, true };
}

Item item (int id, const char* text, bool ticked = false)
{
    return { false, id, text, ticked, true };
}

std::vector<Item> readMenu (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        if (i.isSeparator)
            items.push_back ({ false, -1, "---", false, true });
        else
            items.push_back (
                { i.isSectionHeader, i.isSectionHeader ? 0 : i.itemID, i.text.toStdString(), i.isTicked, i.isEnabled });
    }
    return items;
}

// These texts are compared byte by byte, double spaces included. The word before the dash is also
// the prefix of the entries below it, except under UYGULAMA, where they start with APP.
const char* const kalvorHeader = "KALVOR  —  Kalvor sanal aygıtları (Windows'ta programları bunlara yönlendir)";
const char* const wdmHeader = "WDM  —  Windows ses (önerilen)";
const char* const appHeader = "UYGULAMA  —  tek bir programın sesi (sürücü gerekmez)";
const char* const mmeHeader = "MME  —  DirectSound (uyumlu, gecikmesi yüksek)";
const char* const asioHeader = "ASIO  —  en düşük gecikme (yalnızca A1)";

// The first type also lists the application's own endpoints, which the menus must offer only
// through the virtual type. The low latency type repeats devices of the first, and the exclusive
// type has none.
struct DeviceMenus : ::testing::Test
{
    StateRig rig { {
        { "Windows Audio",
          { fromUtf8 ("Hoparlör"), "Kalvor Out B1", "CABLE In (Kalvor Tessel Kablo 1)" },
          { "Mikrofon", fromUtf8 ("Kalvor Giriş 1"), "Hat (Kalvor Tessel Kablo 2)" } },
        { "Windows Audio (Low Latency Mode)", { fromUtf8 ("Hoparlör") }, { "Mikrofon" } },
        { "Bramo", { "Kalvor Out B1", "Kalvor Out B2" }, virtualInputList() },
        { "Application", {}, { "Discord" } },
        { "Windows Audio (Exclusive Mode)", {}, {} },
        { "DirectSound", { fromUtf8 ("Hoparlör") }, { "Hat" } },
        { "ASIO", { "Kart ASIO" }, { "Kart ASIO" } },
        { "Gizli Tür", { "Baska" }, {} },
    } };

    Engine& engine() { return *rig.engine; }
};

TEST_F (DeviceMenus, InputMenuGroupsByTypeHidesOwnEndpointsAndChordInputs)
{
    // The secondary type decides which Windows Audio mode is listed, so the microphone that two of
    // them offer appears once.
    engine().setup.secondaryType = "Windows Audio";
    juce::PopupMenu menu;
    std::vector<ui::DeviceChoice> choices;
    ui::buildDeviceMenu (menu, engine(), true, false, "Windows Audio", "Mikrofon", choices, 100);

    // Ids are 100 plus the index in choices: five of the eight virtual inputs take 100 to 104, so
    // the microphone at index 5 is 105. Headers use up no id.
    const std::vector<Item> expected = {
        header (kalvorHeader),
        item (100, "KALVOR:  Kalvor Giriş 1"),
        item (101, "KALVOR:  Kalvor Giriş 2"),
        item (102, "KALVOR:  Kalvor Giriş 3"),
        item (103, "KALVOR:  Kalvor Giriş 4"),
        item (104, "KALVOR:  Kalvor Giriş 5"),
        header (wdmHeader),
        item (105, "WDM:  Mikrofon", true),
        header (appHeader),
        item (106, "APP:  Discord"),
        header (mmeHeader),
        item (107, "MME:  Hat"),
    };
    EXPECT_EQ (expected, readMenu (menu));
    ASSERT_EQ (8u, choices.size());
    EXPECT_EQ ("Windows Audio", choices[5].type);
    EXPECT_EQ ("Mikrofon", choices[5].name);
    EXPECT_EQ ("Application", choices[6].type);
}

TEST_F (DeviceMenus, TicksCompareTagsSoLowLatencyModeTicksTheWindowsAudioDevice)
{
    engine().setup.secondaryType = "Windows Audio (Low Latency Mode)";
    juce::PopupMenu menu;
    std::vector<ui::DeviceChoice> choices { { "X", "earlier" } };
    ui::buildDeviceMenu (menu, engine(), true, false, "Windows Audio", "Mikrofon", choices, 100);

    const auto items = readMenu (menu);
    ASSERT_GE (items.size(), 8u);
    EXPECT_EQ (header (wdmHeader), items[6]);
    // Ids run on after the choice that was already in the list.
    EXPECT_EQ (item (106, "WDM:  Mikrofon", true), items[7]);
    // The tick comes from the shared WDM tag, but the choice keeps the exact type it was listed
    // from, not the one passed in as current.
    EXPECT_EQ ("Windows Audio (Low Latency Mode)", choices[6].type);
}

TEST_F (DeviceMenus, ASecondaryTypeThatIsAlsoAFixedStepIsListedOnce)
{
    engine().setup.secondaryType = "DirectSound";
    const auto order = ui::getDeviceMenuTypeOrder (engine(), true);
    // The secondary type moves up to second place and isn't repeated after Application, where
    // DirectSound stands otherwise. The exclusive type keeps its place although it lists no
    // device.
    EXPECT_EQ ((juce::StringArray { "Bramo", "DirectSound", "Application", "Windows Audio (Exclusive Mode)", "ASIO",
                                    fromUtf8 ("Gizli Tür") }),
               order);

    juce::PopupMenu menu;
    std::vector<ui::DeviceChoice> choices;
    ui::buildDeviceMenu (menu, engine(), true, true, {}, {}, choices, 100);
    int mmeHeaders = 0;
    for (const auto& i : readMenu (menu))
        mmeHeaders += i.header && i.text == mmeHeader;
    EXPECT_EQ (1, mmeHeaders);
}

TEST_F (DeviceMenus, BusMenusOfferAsioOnlyOnA1AndNoDeviceElsewhere)
{
    auto& setup = engine().setup;
    setup.secondaryType = "Windows Audio";
    setup.masterType = "ASIO";
    setup.masterOutput = "Kart ASIO";
    setup.busDevices[1] = {};

    juce::PopupMenu a2;
    std::vector<ui::DeviceChoice> a2Choices;
    rig.state->buildBusDeviceMenu (1, a2, a2Choices);
    const auto a2Items = readMenu (a2);
    ASSERT_FALSE (a2Items.empty());
    EXPECT_EQ (item (1, "Cihaz yok", true), a2Items[0]);
    for (const auto& i : a2Items)
        EXPECT_NE (asioHeader, i.text);
    // Outputs of the own endpoints only through the virtual type.
    EXPECT_EQ (header (wdmHeader), a2Items[4]);
    EXPECT_EQ (item (102, "WDM:  Hoparlör"), a2Items[5]);
    // The application's own endpoints among the Windows Audio outputs would raise this count if
    // they were listed there too.
    EXPECT_EQ (10u, a2Items.size());
    EXPECT_EQ (header (kalvorHeader), a2Items[1]);

    juce::PopupMenu a1;
    std::vector<ui::DeviceChoice> a1Choices;
    rig.state->buildBusDeviceMenu (0, a1, a1Choices);
    const auto a1Items = readMenu (a1);
    EXPECT_EQ (header ("A1 ana çıkış: tüm motorun saatini bu cihaz belirler"), a1Items.front());
    // The search compares id and flags as well as text; the entry after the header is then the
    // first ASIO device.
    const auto asio = std::find (a1Items.begin(), a1Items.end(), header (asioHeader));
    ASSERT_NE (a1Items.end(), asio);
    EXPECT_TRUE (asio[1].ticked);
    EXPECT_EQ ("ASIO:  Kart ASIO", asio[1].text);
    // Ids 1 and 2 are fixed commands, below the 100 where device ids begin.
    EXPECT_EQ (item (2, "ASIO sürücü paneli..."), a1Items.back());
    EXPECT_EQ ("---", a1Items[a1Items.size() - 2].text);
}

TEST_F (DeviceMenus, ChoosingNoDeviceForABusClearsIt)
{
    auto setup = engine().setup;
    setup.masterType = "Yok";
    setup.busTypes[1] = "DirectSound";
    setup.busDevices[1] = fromUtf8 ("Hoparlör");
    engine().setup = setup;
    // Swallows any error message, since the rig's device types can't create a device.
    rig.state->showDeviceError = [] (const juce::String&) {};

    juce::PopupMenu menu;
    std::vector<ui::DeviceChoice> choices;
    rig.state->buildBusDeviceMenu (1, menu, choices);
    EXPECT_FALSE (readMenu (menu)[0].ticked);
    // The first 1 is the bus and the second is the id of the no-device entry, not an index into
    // choices.
    rig.state->handleBusDeviceMenuResult (1, 1, choices);
    EXPECT_TRUE (rig.state->storedSetup.busDevices[1].isEmpty());
    EXPECT_TRUE (rig.state->storedSetup.busTypes[1].isEmpty());
}

//==============================================================================
TEST (TextRoutines, FormatDuration)
{
    // Seconds are rounded before they are split, so 3599.5 carries into a full hour. Halves go to
    // the even second: 2.5 gives 2 and 3.5 gives 4. Negative input counts as 0, and the hours part
    // appears only once there is a full hour.
    const std::pair<double, const char*> cases[] = {
        { -5.0, "0:00" },      { 0.0, "0:00" },       { 65.0, "1:05" }, { 3599.4, "59:59" },
        { 3599.5, "1:00:00" }, { 7384.0, "2:03:04" }, { 2.5, "0:02" },  { 3.5, "0:04" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (juce::String (text), ui::formatDuration (seconds)) << seconds;
}

TEST (TextRoutines, DescribeHotkey)
{
    struct Case
    {
        int key, modifiers;
        const char* text;
    };
    // Modifiers are bits: 1 for Ctrl, 2 for Alt and 4 for Shift, so 3 is Ctrl + Alt. Key 0 means
    // no hotkey whatever the modifiers, and a key without a name shows its number, as 186 does.
    const Case cases[] = {
        { 121, 3, "Ctrl + Alt + F10" },
        { 0, 7, "yok" },
        { 186, 0, "Tuş 186" },
        { 65, 4, "Shift + A" },
        { 48, 0, "0" },
        { 101, 1, "Ctrl + Num 5" },
        { 32, 0, "Boşluk" },
        { 145, 7, "Ctrl + Alt + Shift + Scroll Lock" },
        { 135, 0, "F24" },
        { 44, 0, "Print Screen" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fromUtf8 (c.text), ui::describeHotkey (c.key, c.modifiers)) << c.key;
}

TEST (TextRoutines, UpperCaseGivesBothTurkishCapitals)
{
    // Turkish pairs dotted i with İ and dotless ı with I; ordinary upper-casing would turn both
    // into I.
    EXPECT_EQ (fromUtf8 ("İSTANBUL ILIK ÇAY ŞÖĞÜ"), ui::toUpperTurkish (fromUtf8 ("istanbul ılık çay şöğü")));
}

TEST (TextRoutines, VirtualAsioDriverNames)
{
    // The last name has mixed case and no ASIO in it, yet it counts.
    for (const char* name : { "VoiceMeeter Virtual ASIO", "ASIO4ALL v2", "OBS-ASIO", "Generic Low Latency ASIO Driver",
                              "Kalvor Tessel ASIO", "FL Studio ASIO", "vIrTuAl cable" })
        EXPECT_TRUE (ui::isVirtualAsioDriverName (name)) << name;
    for (const char* name : { "Focusrite USB ASIO", "RME Fireface", "Yamaha Steinberg USB ASIO" })
        EXPECT_FALSE (ui::isVirtualAsioDriverName (name)) << name;
}

} // namespace
} // namespace bramo::test
