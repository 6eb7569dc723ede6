#include "LinkSendMemory.h"

namespace bramo
{

void LinkSendMemory::setSampleRate (double) noexcept {}
void LinkSendMemory::writeSlot (int, const float*, const float*, int, bool) noexcept {}
void LinkSendMemory::publish (int) noexcept {}

} // namespace bramo
