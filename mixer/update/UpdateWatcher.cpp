/*
 * Runs the update check as one loop over the callbacks of WatcherWorld: query, poll while the
 * answer is unsettled, report, wait, until a stop is asked for.
 */
#include "update/UpdateWatcher.h"

namespace bramo::guncelleme
{

void runWatcherLoop (const WatcherWorld& world)
{
    if (! world.wait (watcherFirstWaitMs) || world.stopRequested())
        return;
    bool first = true;
    juce::uint32 lastCheck = 0;
    for (;;)
    {
        const juce::uint32 now = world.now();
        // The unsigned difference survives a wrap of the millisecond counter: lastCheck 4294967000
        // and now 704 give 1000.
        const bool check = first || (juce::uint32) (now - lastCheck) > watcherCheckIntervalMs;
        Durum d = world.query (check ? "denetle" : "durum");
        if (check)
        {
            // The interval restarts even when the query got no answer, so following passes ask
            // only "durum".
            lastCheck = now;
            first = false;
        }
        if (d.yanitAlindi)
        {
            for (int i = 0; i < watcherMaxPolls && (d.asama == Stage::denetleniyor || d.asama == Stage::bos); ++i)
            {
                if (world.stopRequested() || ! world.wait (watcherPollMs))
                    return;
                d = world.query ("durum");
                if (! d.yanitAlindi)
                    break;
            }
        }
        world.report (d);
        if (world.stopRequested()
            || ! world.wait (d.asama == Stage::indiriliyor ? watcherDownloadWaitMs : watcherIdleWaitMs))
            return;
        if (world.stopRequested())
            return;
    }
}

} // namespace bramo::guncelleme
