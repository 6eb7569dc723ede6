#pragma once

#include "ui/widgets/Dugme.h"

namespace bramo::ui
{

// A Dugme that reports press and release (hold to act) instead of a click.
class BasiliDugme : public Dugme
{
public:
    explicit BasiliDugme (int kind);
    ~BasiliDugme() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    std::function<void (bool)> onHold;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasiliDugme)
};

} // namespace bramo::ui
