/*
 * Builds fonts from three typefaces embedded in the program. They are created together on the
 * first request and then shared, so makeFont only sets size, width and spacing.
 */
#include "ui/Fonts.h"

#include "KalvorResources.h"

namespace bramo::ui
{

namespace
{
    struct TypefaceCache
    {
        TypefaceCache()
        {
            medium = juce::Typeface::createSystemTypefaceFor (bramo_res::InterMedium_otf, (size_t) bramo_res::InterMedium_otfSize);
            semiBold = juce::Typeface::createSystemTypefaceFor (bramo_res::InterSemiBold_otf, (size_t) bramo_res::InterSemiBold_otfSize);
            bold = juce::Typeface::createSystemTypefaceFor (bramo_res::InterBold_otf, (size_t) bramo_res::InterBold_otfSize);
        }

        juce::Typeface::Ptr medium, semiBold, bold;
    };

    TypefaceCache& cache()
    {
        // A local static is built once, on first use, even if several threads ask together.
        static TypefaceCache instance;
        return instance;
    }
}

juce::Typeface::Ptr interTypeface (FontWeight weight)
{
    auto& c = cache();
    if (weight == 1)
        return c.semiBold;
    if (weight == 2)
        return c.bold;
    // Any weight other than 1 or 2 falls back to medium.
    return c.medium;
}

juce::Font makeFont (float height, FontWeight weight, bool condensed, float kerning)
{
    juce::Font font (interTypeface (weight));
    font.setHeight (height);
    // Condensed text is the same typeface squeezed to 86 % of its width.
    font.setHorizontalScale (condensed ? 0.86f : 1.0f);
    font.setExtraKerningFactor (kerning);
    return font;
}

} // namespace bramo::ui
