#include "ProgramTestSupport.h"

#include <cstdlib>

namespace bramo::test
{

namespace
{
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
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
    return temp.file ("home").getChildFile (".config").getChildFile ("Kalvor Tessel");
}

} // namespace bramo::test
