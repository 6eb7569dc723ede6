#include "BramoApplication.h"
#include "MessageLoop.h"

#include <memory>

namespace juce
{
// The command line as JUCEApplicationBase::getCommandLineParameters reads it.
extern int juce_argc;
extern const char* const* juce_argv;
} // namespace juce

namespace
{
juce::JUCEApplicationBase* createApplication()
{
    return new bramo::BramoApplication();
}
} // namespace

// JUCE's own start (START_JUCE_APPLICATION) but for the event loop.
int main (int argc, char* argv[])
{
    juce::juce_argc = argc;
    juce::juce_argv = argv;
    juce::JUCEApplicationBase::createInstance = &createApplication;

    const juce::ScopedJuceInitialiser_GUI libraryInitialiser;
    const std::unique_ptr<juce::JUCEApplicationBase> app (juce::JUCEApplicationBase::createInstance());
    if (! app->initialiseApp())
        return app->shutdownApp();

    JUCE_TRY
    {
        bramo::runMessageLoop();
    }
    JUCE_CATCH_EXCEPTION

    return app->shutdownApp();
}
