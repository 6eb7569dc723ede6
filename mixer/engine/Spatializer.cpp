#include "Spatializer.h"

namespace bramo
{

void Spatializer::prepare (double) noexcept { running = false; }
void Spatializer::beginBlock (int) noexcept { running = false; }
void Spatializer::renderChannel (int, const float*, const float*, int, float*, float*) noexcept {}
void Spatializer::mixInto (float*, float*, int) noexcept {}

} // namespace bramo
