#pragma once

namespace bramo
{

// [message thread] The program's event loop, until its quit has been posted.
// Each wake is one poll over the descriptors the loop holds, and the callbacks
// of those found ready; JUCE's own loop polls three times for each. What was
// posted before the quit is then dispatched in order by JUCE's loop, which
// ends at the quit message as it always does.
void runMessageLoop();

} // namespace bramo
