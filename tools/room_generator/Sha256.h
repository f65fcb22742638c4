#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace roomgen
{
    using Sha256Digest = std::array<std::uint8_t, 32>;

    /** SHA-256 of a byte range. The generators cannot use the plug-in's library, so they
        carry this small standard-library implementation. */
    Sha256Digest sha256 (const std::uint8_t* data, std::size_t size);

    inline Sha256Digest sha256 (const std::vector<std::uint8_t>& bytes)  { return sha256 (bytes.data(), bytes.size()); }
    inline Sha256Digest sha256 (const std::string& text)                 { return sha256 (reinterpret_cast<const std::uint8_t*> (text.data()), text.size()); }
}
