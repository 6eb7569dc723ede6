#pragma once

#include "platform/SharedMemory.h"

#include <memory>
#include <string>

namespace bramo
{

// The mixer's side of the service's cable memory.
struct CableMemory
{
    // [message thread] Opens the existing memory for reading and writing and checks its header;
    // on any failure both outputs are left empty. Never creates the memory.
    static bool open (std::unique_ptr<platform::SharedMemory>& mapping, void*& view);
};

// [any thread] Whether the service is alive, judged from a mapping opened for this call
// only. When text is given and the header passed, it receives the one-line state.
bool readCableServiceStatus (std::string* text);

} // namespace bramo
