/*
 * Drives the updater's phase changes by hand, without waiting for real time. A test builds an
 * Updater, puts a phase and times into its status, then calls request_update and decide_pass and
 * compares the returned action and the status left behind. Nothing here carries out a returned
 * action, so a test that needs the phase after a finished check writes it itself. The last test
 * uses no fake clock and looks at an updater that is switched off.
 */
#include "TestSupport.h"

#include "guncelleme.h"

#include <gtest/gtest.h>

using namespace updatertest;
using guncelleme::PassAction;
using guncelleme::UpdatePhase;
using std::chrono::seconds;

namespace
{
struct FakeClock
{
    guncelleme::TimePoint t {};
    // The returned function reads t through this, so a new t is seen at the next call. The
    // FakeClock must stay in place and outlive the updater that holds the function.
    guncelleme::Clock clock()
    {
        return [this] { return t; };
    }
};

struct Row
{
    const char* name;
    UpdatePhase phase;
    // Empty and 0 differ: empty leaves lastCheckStart as the updater was built, 0 sets it to the
    // moment the thread started.
    std::optional<int> lastCheck; // seconds after the thread started
    bool installPending;
    int at;              // seconds after the thread started
    bool check, install; // a request at that time (none when both false)
    UpdatePhase afterRequest;
    PassAction action;
    UpdatePhase afterPass;
    bool installPendingAfter;
};
} // namespace

TEST (UpdaterPhases, TransitionTable)
{
    using P = UpdatePhase;
    using A = PassAction;
    // With a check begun at 100, the timer is due at 100 + 21600 = 21700 and not at 21699; a
    // request is refused at 110 and accepted at 115. An install request refused as too soon leaves
    // no pending flag, while one made during a download keeps it.
    const std::vector<Row> rows {
        // automatic checks
        { "first check not yet due", P::bos, {}, false, 44, false, false, P::bos, A::none, P::bos, false },
        { "first check 45 s after start",
          P::bos,
          {},
          false,
          45,
          false,
          false,
          P::bos,
          A::check,
          P::denetleniyor,
          false },
        { "next check not yet due", P::guncel, 100, false, 21699, false, false, P::guncel, A::none, P::guncel, false },
        { "next check 6 h after the last began", P::guncel, 100, false, 21700, false, false, P::guncel, A::check,
          P::denetleniyor, false },
        { "failed check retried by timer", P::hata, 0, false, 21600, false, false, P::hata, A::check, P::denetleniyor,
          false },
        { "timer does not interrupt a download", P::indiriliyor, 0, false, 30000, false, false, P::indiriliyor, A::none,
          P::indiriliyor, false },
        // requests
        { "denetle before the first check",
          P::bos,
          {},
          false,
          1,
          true,
          false,
          P::denetleniyor,
          A::check,
          P::denetleniyor,
          false },
        { "denetle 10 s after a check began", P::guncel, 100, false, 110, true, false, P::guncel, A::none, P::guncel,
          false },
        { "denetle 15 s after a check began", P::guncel, 100, false, 115, true, false, P::denetleniyor, A::check,
          P::denetleniyor, false },
        { "denetle after a failure", P::hata, 100, false, 200, true, false, P::denetleniyor, A::check, P::denetleniyor,
          false },
        { "guncelle in guncel when due", P::guncel, 100, false, 200, false, true, P::denetleniyor, A::check,
          P::denetleniyor, true },
        { "guncelle in guncel too soon is dropped", P::guncel, 100, false, 105, false, true, P::guncel, A::none,
          P::guncel, false },
        { "guncelle during a download waits", P::indiriliyor, 100, false, 200, false, true, P::indiriliyor, A::none,
          P::indiriliyor, true },
        { "guncelle before any check waits for it",
          P::bos,
          {},
          false,
          1,
          false,
          true,
          P::denetleniyor,
          A::check,
          P::denetleniyor,
          true },
        { "guncelle when ready installs", P::hazir, 100, false, 105, false, true, P::hazir, A::install, P::hazir,
          true },
        { "pending install once ready", P::hazir, 100, true, 300, false, false, P::hazir, A::install, P::hazir, true },
        { "guncelle while installing changes nothing", P::kuruluyor, 100, false, 200, false, true, P::kuruluyor,
          A::none, P::kuruluyor, true },
        { "requests while checking change nothing", P::denetleniyor, 100, false, 200, true, true, P::denetleniyor,
          A::check, P::denetleniyor, true },
        { "off: requests change nothing", P::kapali, {}, false, 100, true, true, P::kapali, A::none, P::kapali, false },
    };

    for (const auto& r : rows)
    {
        FakeClock clock;
        const auto start = clock.t;
        guncelleme::Updater updater ("/nirgendwo/kalvor-hizmet", {}, clock.clock());
        updater.status.phase = r.phase;
        updater.status.installRequested = r.installPending;
        if (r.lastCheck)
            updater.status.lastCheckStart = start + seconds (*r.lastCheck);

        clock.t = start + seconds (r.at);
        if (r.check || r.install)
            guncelleme::request_update (updater, r.check, r.install);
        // Looked at before the pass because an accepted request changes the phase itself, while a
        // check due by timer changes it in decide_pass: the row at 45 s is still bos here and
        // denetleniyor below.
        EXPECT_EQ (updater.status.phase, r.afterRequest) << r.name;

        EXPECT_EQ (guncelleme::decide_pass (updater, start), r.action) << r.name;
        EXPECT_EQ (updater.status.phase, r.afterPass) << r.name;
        EXPECT_EQ (updater.status.installRequested, r.installPendingAfter) << r.name;
        if (r.action == A::check)
        {
            EXPECT_EQ (updater.status.lastCheckStart, clock.t) << r.name << ": the check begins now";
        }
    }
}

TEST (UpdaterPhases, ChecksAreTimedFromTheirStartNotTheirEnd)
{
    FakeClock clock;
    const auto start = clock.t;
    guncelleme::Updater updater ("/nirgendwo/kalvor-hizmet", {}, clock.clock());

    clock.t = start + seconds (45);
    ASSERT_EQ (guncelleme::decide_pass (updater, start), PassAction::check);
    clock.t = start + seconds (45 + 600); // the check took ten minutes
    // The pass left the phase at denetleniyor, where a further pass returns check again, as the
    // table shows; with guncel the timer decides.
    updater.status.phase = UpdatePhase::guncel;

    // Counted from the end at 645, the next check would be due at 22245; counted from the start at
    // 45 it is due at 21645, so 21644 must still give none.
    clock.t = start + seconds (45 + 21599);
    EXPECT_EQ (guncelleme::decide_pass (updater, start), PassAction::none);
    clock.t = start + seconds (45 + 21600);
    EXPECT_EQ (guncelleme::decide_pass (updater, start), PassAction::check);
}

TEST (UpdaterPhases, SwitchedOffUpdaterStaysOff)
{
    guncelleme::Updater updater ("/nirgendwo/kalvor-hizmet", {});
    guncelleme::switch_off (updater);
    // Asks for a check and an install at once; neither may move the phase or replace the error
    // text, which is compared word for word.
    guncelleme::request_update (updater, true, true);
    const auto s = guncelleme::status_snapshot (updater);
    EXPECT_EQ (s.phase, UpdatePhase::kapali);
    EXPECT_EQ (s.error, "bu derlemede güncelleme kapalı");
}
