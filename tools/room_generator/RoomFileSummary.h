#pragma once

#include <ostream>
#include <string>

namespace roomgen
{
    /** Verifies and decodes a room file and prints its header, its source positions and the
        per-band T30 of each response beside the header's decay time. False when the file
        cannot be read or fails a check (the reason is printed). */
    bool inspectRoomFile (const std::string& path, std::ostream& out);
}
