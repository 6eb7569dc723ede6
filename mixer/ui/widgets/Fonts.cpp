/*
 * Builds fonts from three embedded typefaces held in one cache. The first request creates the
 * cache and parses all three faces; later fonts share them and differ in height, horizontal scale
 * and kerning.
 */
#include "ui/widgets/Fonts.h"

#include "KalvorResources.h"

namespace bramo::ui
{

namespace
{
// Parsed once; released with JUCE's other shutdown objects when the program
// exits, before JUCE's leak checks run.
class TypefaceCache : public juce::DeletedAtShutdown
{
public:
    TypefaceCache()
    {
        medium = juce::Typeface::createSystemTypefaceFor (bramo_res::InterMedium_otf,
                                                          (size_t) bramo_res::InterMedium_otfSize);
        semiBold = juce::Typeface::createSystemTypefaceFor (bramo_res::InterSemiBold_otf,
                                                            (size_t) bramo_res::InterSemiBold_otfSize);
        bold =
            juce::Typeface::createSystemTypefaceFor (bramo_res::InterBold_otf, (size_t) bramo_res::InterBold_otfSize);
    }

    // Clears the singleton's pointer, so that it does not keep pointing at the deleted cache.
    ~TypefaceCache() override { clearSingletonInstance(); }

    juce::Typeface::Ptr medium, semiBold, bold;

    // The false allows getInstance to build a new cache if one is asked for after deletion.
    JUCE_DECLARE_SINGLETON (TypefaceCache, false)
};

JUCE_IMPLEMENT_SINGLETON (TypefaceCache)
} // namespace

juce::Typeface::Ptr interTypeface (FontWeight weight)
{
    // Creates the cache on first use.
    auto& c = *TypefaceCache::getInstance();
    if (weight == 1)
        return c.semiBold;
    if (weight == 2)
        return c.bold;
    return c.medium;
}

juce::Font makeFont (float height, FontWeight weight, bool condensed, float kerning)
{
    juce::Font font (interTypeface (weight));
    font.setHeight (height);
    font.setHorizontalScale (condensed ? 0.86f : 1.0f);
    font.setExtraKerningFactor (kerning);
    return font;
}

} // namespace bramo::ui
