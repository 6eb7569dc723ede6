#pragma once

#include <optional>

namespace bramo::ui
{

// Held while the main window cannot show anything (minimised, hidden): the
// tick's repaints wait, and the window's own expose paints it whole on its
// return. Message thread only.
struct TickPaints
{
    static inline bool held = false;
};

// What one part of a component last showed, so that the tick asks for a
// repaint only when that changes.
template <typename Key>
class ShownKey
{
public:
    // True, and the key taken as shown, when it differs from the last one.
    bool changed (const Key& key)
    {
        if (TickPaints::held || (last.has_value() && *last == key))
            return false;
        last = key;
        return true;
    }

    // The same, with the key made only when it can matter.
    template <typename MakeKey>
    bool changedBy (MakeKey&& makeKey)
    {
        return ! TickPaints::held && changed (makeKey());
    }

    const std::optional<Key>& lastShown() const noexcept { return last; }

private:
    std::optional<Key> last;
};

} // namespace bramo::ui
