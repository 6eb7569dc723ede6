#pragma once

// Every effect of a channel switched on with settings that act on an ordinary
// signal, so a test or benchmark runs the whole chain. Test-only helper.

#include "engine/Strip.h"

namespace testsupport
{

inline void switchEveryEffectOn (bramo::Strip& s)
{
    s.eq_acik = 1;
    s.eq_bas_db = 3.0f;
    s.eq_orta_db = -4.0f;
    s.eq_tiz_db = 2.0f;
    s.lowcut_hz = 80.0f;
    s.gate_acik = 1;
    s.gate_esik_db = -60.0f;
    s.komp_acik = 1;
    s.komp_oran = 4.0f;
    s.komp_esik_db = -30.0f;
    s.lim_acik = 1;
    s.dly_acik = 1;
    s.rev_acik = 1;
    s.sendToLink = 1;
}

} // namespace testsupport
