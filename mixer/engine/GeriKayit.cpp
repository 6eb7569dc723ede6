#include "GeriKayit.h"

namespace bramo
{

void GeriKayit::push (const float*, const float*, int) noexcept {}

} // namespace bramo
