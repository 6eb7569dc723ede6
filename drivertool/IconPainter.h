#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bramo::surucu
{

// The endpoint pictures, drawn in code: a rounded tile with a plug and a sign.
// Ids 101-105 inputs 1-5, 106/107 outputs B1/B2, 108 minor, 109 major, 110 diminished.
namespace IconPainter
{
constexpr int sizes[] = { 16, 20, 24, 32, 40, 48, 64, 96, 128, 256 };

// Straight RGBA, row by row from the top.
std::vector<std::uint8_t> paint (int iconId, int size);
std::string encodePng (const std::vector<std::uint8_t>& rgba, int size);
// An icon file with one PNG image of every size above.
std::string makeIcoFile (int iconId);
} // namespace IconPainter

} // namespace bramo::surucu
