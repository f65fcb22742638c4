/*
 * Fetches the processor's identity once and fills all three fields from it, deriving the name from
 * the room id when none is set.
 */
#include "browser/CurrentRoom.h"

#include "browser/RoomBrowserModel.h"
#include "core/LumiscaAudioProcessor.h"

CurrentRoom readCurrentRoom (const LumiscaAudioProcessor& processor)
{
    const auto identity = processor.getRoomIdentity();
    CurrentRoom room;
    room.id = identity->roomId;
    room.displayName = RoomBrowserModel::shownRoomName (room.id, identity->displayName);
    room.userIRPath = identity->userIRPath;
    return room;
}
