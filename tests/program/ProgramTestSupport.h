#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <string>

namespace bramo::test
{

// A fresh folder for one test, removed afterwards.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    juce::File file (const juce::String& relative) const { return root.getChildFile (relative); }
    std::string path (const juce::String& relative = {}) const
    {
        return (relative.isEmpty() ? root : root.getChildFile (relative)).getFullPathName().toStdString();
    }

    juce::File root;
};

// Points HOME, XDG_CONFIG_HOME and the KALVOR_* folders of this process at a
// fresh temporary folder for one test.
class IsolatedFolders : public ::testing::Test
{
protected:
    IsolatedFolders();

    juce::File appData() const;

    TempFolder temp;
};

// Pixels that differ between two pictures of one size; -1 for pictures unlike in size.
int differingPixels (const juce::Image& a, const juce::Image& b);
// The same size and the same pixels.
bool sameImage (const juce::Image& a, const juce::Image& b);

} // namespace bramo::test
