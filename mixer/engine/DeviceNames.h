#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace bramo
{

// UTF-8 text (all Turkish literals of the program are UTF-8) to a juce::String;
// a null pointer gives the empty string.
juce::String fromUtf8 (const char* text);

// The short label shown beside a device name ("WDM", "KS", "MME", "APP", ...).
juce::String deviceTypeShortName (const juce::String& typeName);

// The fixed names of the virtual endpoints; the index is the endpoint index of
// the cable memory and of the kernel driver.
const std::vector<std::string>& virtualInputNames();
const std::vector<std::string>& virtualOutputNames();

} // namespace bramo
