#include "ProgramTestSupport.h"

#include <cstdlib>

#include <X11/Xlib.h>

namespace bramo::test
{

namespace
{
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // A bare X server without a window manager lacks the window-manager atoms
        // ("WM_STATE", "WM_PROTOCOLS" ...), and JUCE uses them on every desktop
        // window it makes; outside a
        // standalone program it installs no error handler, so the read would end
        // the test binary. Make the atom before JUCE looks its atoms up, and keep
        // the connection open: the server forgets its atoms when its last client goes.
        atomKeeper = XOpenDisplay (nullptr);
        if (atomKeeper != nullptr)
            for (const char* name :
                 { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                   "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
                XInternAtom (atomKeeper, name, False);
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        gui.reset();
        if (atomKeeper != nullptr)
            XCloseDisplay (atomKeeper);
        atomKeeper = nullptr;
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    Display* atomKeeper = nullptr;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
} // namespace

TempFolder::TempFolder()
{
    root = juce::File::createTempFile ("kalvor-program-test");
    root.createDirectory();
}

TempFolder::~TempFolder()
{
    root.deleteRecursively();
}

IsolatedFolders::IsolatedFolders()
{
    for (auto name : { "home", "config", "system", "user", "data", "runtime" })
        temp.file (name).createDirectory();

    setenv ("HOME", temp.path ("home").c_str(), 1);
    setenv ("XDG_CONFIG_HOME", temp.path ("config").c_str(), 1);
    setenv ("KALVOR_SYSTEM_DIR", temp.path ("system").c_str(), 1);
    setenv ("KALVOR_USER_DIR", temp.path ("user").c_str(), 1);
    setenv ("KALVOR_DATA_DIR", temp.path ("data").c_str(), 1);
}

juce::File IsolatedFolders::appData() const
{
    // XDG_CONFIG_HOME, apart from HOME's .config, so that a folder following HOME fails.
    return temp.file ("config").getChildFile ("Kalvor Tessel");
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return -1;
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    return differingPixels (a, b) == 0;
}

} // namespace bramo::test
