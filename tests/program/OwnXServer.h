#pragma once

#include "platform/ChildProcess.h"

#include <memory>
#include <string>

namespace bramo::test
{

// An X server of the test's own, so parallel tests never share a screen or the
// mouse, and the screen size is known (1920 x 1080).
class OwnXServer
{
public:
    OwnXServer();
    ~OwnXServer();

    std::string name; // ":N", empty when none could be started

private:
    std::unique_ptr<platform::ChildProcess> process;
};

} // namespace bramo::test
