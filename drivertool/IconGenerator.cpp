// Build step: writes the ten endpoint icons beside the tool as "<program>-<id>.ico".
#include "IconPainter.h"

#include <cstdio>
#include <fstream>
#include <string>

// The id range must match what iconFileOf accepts, firstIconId up to firstIconId +
// endpointNameCount - 1, and the file name must be built the same way.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "Kullanim: %s <program yolu>\n", argv[0]);
        return 2;
    }
    for (int id = 101; id <= 110; ++id)
    {
        const std::string path = std::string (argv[1]) + "-" + std::to_string (id) + ".ico";
        // Writing under a temporary name keeps a failed write from replacing an icon that already
        // exists.
        const std::string temp = path + ".tmp";
        {
            // The stream lives in its own block so that it is closed before the rename.
            std::ofstream out (temp, std::ios::binary | std::ios::trunc);
            const auto bytes = bramo::surucu::IconPainter::makeIcoFile (id);
            out.write (bytes.data(), (std::streamsize) bytes.size());
            if (! out)
            {
                std::fprintf (stderr, "yazilamadi: %s\n", temp.c_str());
                return 1;
            }
        }
        if (std::rename (temp.c_str(), path.c_str()) != 0)
        {
            std::fprintf (stderr, "yazilamadi: %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
