/*
 * Works out the window's size limits and opening scale from the main display and keeps the last
 * width in a small text file. The limits come from the fit scale, and the opening scale is held
 * within them whether it came from the file or the display. A missing, oversized or malformed file
 * counts as no stored width, so opening falls back on the display.
 */
#include "WindowSize.h"

#include "ui/content/AppDataFolder.h"

#include <algorithm>
#include <cmath>

namespace bramo
{

juce::File getWindowSizeFile()
{
    return getAppDataFolder().getChildFile ("pencere.txt");
}

float getDisplayFitScale()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        const auto area = display->userArea;
        return std::min ((float) area.getHeight() / (float) designHeight,
                         (float) area.getWidth() / (float) designWidth);
    }
    return 1.0f;
}

std::array<int, 4> windowSizeLimitsForFitScale (float fitScale)
{
    // A 1366 x 728 user area fits at about 0.812, so s is 0.730 and the maximum 1208 x 655. The
    // lower clamp keeps the maximum from falling below the fixed minimum, 992 x 538.
    const float s = std::clamp (fitScale * 0.9f, 0.6f, 1.0f);
    return { (int) std::lround (0.6 * designWidth), (int) std::lround (0.6 * designHeight),
             (int) std::lround (s * designWidth), (int) std::lround (s * designHeight) };
}

std::array<int, 4> getWindowSizeLimits()
{
    return windowSizeLimitsForFitScale (getDisplayFitScale());
}

std::optional<int> parseWindowWidth (const juce::String& text)
{
    const auto digits = text.trim();
    // Nine digits at most always fit an int; a sign or a decimal point is refused.
    if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
        return std::nullopt;
    const int width = digits.getIntValue();
    if (width <= 0)
        return std::nullopt;
    return width;
}

float initialWindowScale (float fitScale, std::optional<int> storedWidth, const std::array<int, 4>& limits)
{
    float scale = std::min (0.95f * fitScale, 0.9f);
    if (storedWidth.has_value())
        scale = (float) *storedWidth / (float) designWidth;

    const float minScale = (float) limits[0] / (float) designWidth;
    const float maxScale = (float) limits[2] / (float) designWidth;
    // A stored 500 asks for 0.30 and opens at 992 / 1654, about 0.60.
    if (minScale > scale)
        return minScale;
    return std::min (maxScale, scale);
}

std::optional<int> readWindowWidth()
{
    const auto file = getWindowSizeFile();
    if (! file.existsAsFile() || file.getSize() > 64)
        return std::nullopt;
    return parseWindowWidth (file.loadFileAsString());
}

bool writeWindowWidth (int width)
{
    const auto file = getWindowSizeFile();
    if (! file.getParentDirectory().createDirectory())
        return false;
    // The old file stays whole until the new text is completely written.
    juce::TemporaryFile temp (file);
    if (! temp.getFile().replaceWithText (juce::String (width), false, false, nullptr))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

} // namespace bramo
