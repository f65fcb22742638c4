#include "browser/CurrentRoom.h"

#include "browser/RoomBrowserModel.h"
#include "core/LumiscaAudioProcessor.h"

CurrentRoom readCurrentRoom (const LumiscaAudioProcessor& processor)
{
    CurrentRoom room;
    room.id = processor.currentRoomId;
    room.displayName = RoomBrowserModel::shownRoomName (room.id, processor.currentRoomName);
    room.userIRPath = processor.userIRPath;
    return room;
}
