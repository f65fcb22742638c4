#include "rooms/RoomFileVerification.h"

#include "rooms/RoomFile.h"

#include <filesystem>

namespace
{
    /** JUCE's text as the standard library's path: from UTF-8, so that letters outside ASCII
        name the same file on Windows (whose narrow paths are in the local code page). */
    std::filesystem::path toFileSystemPath (const juce::String& path)
    {
        return std::filesystem::u8path (path.toStdString());
    }
}

bool isRegularFile (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;

    std::error_code error;
    return std::filesystem::is_regular_file (toFileSystemPath (path), error);
}

RoomFileStatus checkRoomFile (const juce::String& filePath, const juce::String& roomName)
{
    if (filePath.isEmpty() || ! juce::File::isAbsolutePath (filePath))
        return RoomFileStatus::Missing;

    std::error_code error;
    const auto status = std::filesystem::status (toFileSystemPath (filePath), error);

    if (! std::filesystem::exists (status) || std::filesystem::is_directory (status))
        return RoomFileStatus::Missing;

    if (! std::filesystem::is_regular_file (status))
        return RoomFileStatus::Damaged;

    RoomFile header;

    if (! header.readHeader (juce::File (filePath)))
        return RoomFileStatus::Damaged;

    const auto headerName = header.name.trim();
    const auto expectedName = roomName.trim();

    if (headerName.isNotEmpty() && expectedName.isNotEmpty() && ! headerName.equalsIgnoreCase (expectedName))
        return RoomFileStatus::Missing;

    return RoomFileStatus::Present;
}
