#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One input: the bytes of a state file. A broken rule aborts the process.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace statefuzz
{

// The text of a state file as the program writes it, with every key set.
std::string fullStateText();
std::string compactStateText(); // the same without the mix and the scenes

// True when the last input was read as a state object (not the first-run defaults).
bool lastInputWasTaken();

} // namespace statefuzz
