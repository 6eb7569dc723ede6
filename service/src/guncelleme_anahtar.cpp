#include "guncelleme_ayar.h"

// The build puts the text of genel_anahtar.txt here; it differs between the
// service and its test variant, and nothing else does.
#ifndef KALVOR_UPDATE_PUBLIC_KEY
#define KALVOR_UPDATE_PUBLIC_KEY ""
#endif

namespace guncelleme
{
const char* const UPDATE_PUBLIC_KEY = KALVOR_UPDATE_PUBLIC_KEY;
} // namespace guncelleme
