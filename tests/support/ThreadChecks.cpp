// Linked into every test program: a message-thread entry point called from
// another thread while a message loop exists fails the running test.

#include "mixer/engine/ThreadCheckHook.h"

#include <gtest/gtest.h>

namespace
{

void failTheTest (const char* file, int line)
{
    ADD_FAILURE_AT (file, line) << "called off the message thread";
}

const bool installed = [] {
    bramo::threadcheck::handler.store (failTheTest);
    return true;
}();

} // namespace
