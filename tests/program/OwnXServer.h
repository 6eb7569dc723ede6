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

    // Ends the server now, as a logout does; true once it is gone.
    bool stop();

    std::string name; // ":N", empty when none could be started

private:
    std::unique_ptr<platform::ChildProcess> process;
};

} // namespace bramo::test
