/*
 * Hands the arguments after the program name, converted from UTF-8, to runDriverTool and exits
 * with its result.
 */
#include "DriverToolCommandLine.h"
#include "ToolText.h"

#include <string>
#include <vector>

int main (int argc, char** argv)
{
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back (bramo::surucu::fromUtf8 (argv[i]));
    return bramo::surucu::runDriverTool (arguments);
}
