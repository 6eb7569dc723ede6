#pragma once

namespace platform
{

// Held by the running mixer for the whole machine: the service makes it beside
// the cable memory so that every user may take it, and a mixer of any user or
// session that finds it held by another mixer leaves the cables to that one.
// A holder that is no mixer is passed by.
inline constexpr const char* mixerInstanceLockName = "Global\\KalvorTesselUygulama";

} // namespace platform
