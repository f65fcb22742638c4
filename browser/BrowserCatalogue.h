#pragma once

#include "rooms/IRLibrary.h"

#include <vector>

/** A user IR file as the browser last found it. */
struct UserIRFile
{
    juce::String path;
    bool available = false;     // a regular file now; a missing one is listed in red
};

/** Everything the room browser shows of the room library and the recent user IRs, copied in
    one background pass so that the window never reads a disk: bundles, every room with its
    header's description (the names search matches against), the tags, the library folder and
    the last scan's message.

    Built on a worker thread by readBrowserCatalogue; afterwards an immutable value the message
    thread reads freely. */
struct BrowserCatalogue
{
    std::vector<BundleInfo> bundles;        // ascending id
    std::vector<RoomEntry> rooms;           // ascending id; info filled where the header reads
    juce::StringArray tags;                 // distinct, sorted ignoring case
    juce::String libraryFolder, scanMessage;
    std::vector<UserIRFile> recentUserIRs;
    UserIRFile currentUserIR;               // the current room's file, listed or not (empty path: none)
    bool isRead = false;                    // false until the first pass has delivered

    /** The rooms of one bundle, in id order. */
    std::vector<RoomEntry> roomsOfBundle (const juce::String& bundleId) const;

    /** A listed room, or null. */
    const RoomEntry* findRoom (const juce::String& roomId) const;

    /** A recent entry, or the current room's file, with this path; null when the read did not
        look at the path. */
    const UserIRFile* findUserIR (const juce::String& path) const;
};

/** Reads the catalogue: after a rescan of the library folder when asked (the user chose a new
    folder), then the records and each room's header, the recent user IRs and the current
    room's user IR file (when it has one), all without holding the shared lock
    across a disk read. The shared catalogue is held by its pointer throughout, so another
    instance releasing it never leaves a dangling one.
    Recent entries that name something other than a regular file (a folder, a FIFO, a device)
    are dropped; missing ones stay. Worker threads only: it reads disks. */
BrowserCatalogue readBrowserCatalogue (bool rescanFirst, const juce::String& currentUserIRPath);

/** The recent entries of the stored text that may be offered, each with its file's state.
    Worker threads only. */
std::vector<UserIRFile> readRecentUserIRs (const juce::String& storedText);
