#pragma once

namespace bramo
{
// Makes the X keyboard hook the program's: keys seen on the message thread,
// the hot key grabbed while it is set. Once, before the content is built.
void useDesktopKeyboardHook();
} // namespace bramo
