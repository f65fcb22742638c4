// Host state: the chunk the host saves with its project, and its restore (three format versions,
// renamed parameters, the room reference and a user IR stored as samples).

#include "core/LumiscaAudioProcessor.h"

#include "core/ParameterValueSanitising.h"
#include "core/RoomLoadResult.h"
#include "core/ScopedAtomicFlag.h"
#include "core/UiStrings.h"
#include "core/EmbeddedIRText.h"
#include "core/StateChunkReader.h"
#include "rooms/IRLibrary.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <new>

namespace
{
    const juce::String stateRestoreCategory ("StateRestore");
    const juce::String userPrefix ("user:");
    constexpr const char* currentStateVersion = "3";

    // Room indices of the first state format.
    const char* const legacyRoomIds[] =
    {
        "studios:Larkmere1", "studios:Larkmere2", "studios:Larkmere3", "studios:CedarHallA",
        "studios:CedarHallB", "studios:Aldwick",  "studios:TinRoof",   "studios:BrackleyA",
        "studios:Westcombe", "studios:Lanternhall"
    };

    /** A leading decimal integer in 64 bits, so a huge declared size cannot wrap into a small one. */
    juce::int64 leadingInteger (const juce::String& text)
    {
        return text.trimStart().getLargeIntValue();
    }

    /** The format version a state declares; the first format declared none. */
    juce::int64 stateVersionOf (const juce::XmlElement& xml)
    {
        return xml.hasAttribute ("stateVersion") ? leadingInteger (xml.getStringAttribute ("stateVersion")) : 1;
    }

    int toCheckedInt (juce::int64 value)
    {
        return value < 0 || value > std::numeric_limits<int>::max() ? -1 : (int) value;
    }

    /** The file name of a path written on any platform: after the last '/' or '\'. */
    juce::String fileNameOfPath (const juce::String& path)
    {
        const auto cut = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
        return path.substring (cut + 1);
    }

    void renameLegacyParameterIds (juce::XmlElement& root)
    {
        for (auto* child : root.getChildIterator())
        {
            if (! child->hasAttribute ("id"))
                continue;

            const auto id = child->getStringAttribute ("id");

            if (id == "roomHPFreq")
                child->setAttribute ("id", "roomLCFreq");
            else if (id == "roomLPFreq")
                child->setAttribute ("id", "roomHCFreq");
        }
    }
}

//==================================================================================================
juce::String LumiscaAudioProcessor::encodeEmbeddedIR (const juce::AudioBuffer<float>& buffer)
{
    return EmbeddedIRText::encode (buffer);
}

bool LumiscaAudioProcessor::decodeEmbeddedIR (const juce::String& text, int channels, int samples,
                                              juce::AudioBuffer<float>& destination)
{
    return EmbeddedIRText::decode (text.toRawUTF8(), text.getNumBytesAsUTF8(), channels, samples, destination);
}

//==================================================================================================
void LumiscaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The host may save on its own thread while a room is applied on another.
    const std::lock_guard<RoomApplicationLock> roomLock (roomLoader.getApplicationLock());

    // Nothing may escape into the host: refused the memory for the whole state, the host is
    // given none (never half of one), and the user is told.
    try
    {
        auto xml = parameters.copyState().createXml();

        if (xml == nullptr)
            return;

        if (! appendRoomReference (*xml))
            noteRefusedMemory (RefusedMemory::savedSamples);

        xml->setAttribute ("instanceSyncEnabled", instanceSyncEnabled ? "1" : "0");
        xml->setAttribute ("stateVersion", currentStateVersion);

        juce::MemoryBlock state;
        copyXmlToBinary (*xml, state);
        destData.swapWith (state);
    }
    catch (const std::bad_alloc&)
    {
        noteRefusedMemory (RefusedMemory::savedState);
    }
}

juce::String LumiscaAudioProcessor::getPendingRoomId() const
{
    const std::lock_guard<RoomApplicationLock> roomLock (roomLoader.getApplicationLock());
    return pendingRoom.roomId;
}

bool LumiscaAudioProcessor::appendRoomReference (juce::XmlElement& xml) const
{
    const auto id = pendingRoom.isEmpty() ? currentRoomId : pendingRoom.roomId;

    if (id.isEmpty())
        return true;

    // A user IR that could not be brought back is written exactly as it was kept.
    if (pendingRoom.roomRef != nullptr)
        return appendUserIRReference (xml, pendingRoom);

    const auto afterColon = id.fromFirstOccurrenceOf (":", false, false);

    if (id.startsWith (userPrefix))
        return appendUserIRReference (xml, describeUserIR (id));

    auto* ref = xml.createNewChildElement ("ROOM_REF");
    ref->setAttribute ("type", "room");
    ref->setAttribute ("irStorage", "path");

    if (id.containsChar (':'))
    {
        ref->setAttribute ("bundle", id.upToFirstOccurrenceOf (":", false, false));
        ref->setAttribute ("room", afterColon);
    }

    return true;
}

PendingRoom LumiscaAudioProcessor::describeUserIR (const juce::String& roomId) const
{
    auto ref = std::make_shared<juce::XmlElement> ("ROOM_REF");
    ref->setAttribute ("type", "user");
    ref->setAttribute ("room", roomId.fromFirstOccurrenceOf (":", false, false));

    if (! userIREmbedded)
    {
        ref->setAttribute ("irStorage", "path");
        ref->setAttribute ("path", userIRPath);
        return { roomId, std::move (ref), nullptr, nullptr };
    }

    ref->setAttribute ("irStorage", "embedded");

    auto data = std::make_shared<juce::XmlElement> ("IR_DATA");
    data->setAttribute ("sampleRate", irSampleRate);
    data->setAttribute ("channels", userIRData != nullptr ? userIRData->getNumChannels() : 0);
    data->setAttribute ("samples", userIRData != nullptr ? userIRData->getNumSamples() : 0);
    return { roomId, std::move (ref), std::move (data), userIRData };
}

bool LumiscaAudioProcessor::appendUserIRReference (juce::XmlElement& xml, const PendingRoom& userIR)
{
    xml.addChildElement (new juce::XmlElement (*userIR.roomRef));

    if (userIR.irData == nullptr)
        return true;

    auto* data = new juce::XmlElement (*userIR.irData);
    xml.addChildElement (data);

    if (userIR.samples == nullptr)
        return true;

    // Up to 15 MB of samples become 20 MB of text: refused that, the reference and the shape
    // are saved without them.
    try
    {
        data->addTextElement (encodeEmbeddedIR (*userIR.samples));
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

//==================================================================================================
void LumiscaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return;

    // Stored sample data stays in the host's bytes; JUCE reads the rest of the document.
    auto chunk = StateChunkReader::read (data, sizeInBytes);

    if (chunk.refusal.isNotEmpty())
    {
        postNotification (DiagnosticLog::warning, "Saved state not restored: " + chunk.refusal + ".", stateRestoreCategory);
        return;
    }

    // Garbage, a truncated header or unparsable text: nothing changes.
    if (chunk.xml == nullptr)
        return;

    auto& xml = chunk.xml;
    const ScopedAtomicFlag restoring (restoringState);
    const ScopedAtomicFlag suppression (reverbTimeConversionSuppressed);   // BPM lock keeps the stored reverb times

    if (xml->hasTagName (parameters.state.getType().toString()))
    {
        // The room is built at the restored size: a change of it asked for before is followed
        // no more, and the restore's own change is none.
        userIRRoomSizeChanged = false;
        restoringThread = std::this_thread::get_id();
        const juce::ScopeGuard restored { [this] { restoringThread = std::thread::id(); } };

        // The host hears of each restored parameter with no lock of ours held; the room follows
        // as one room application: nothing else applies a room meanwhile.
        restoreParameters (*xml);
        const std::lock_guard<RoomApplicationLock> roomLock (roomLoader.getApplicationLock());
        prepareForAnnouncedConfiguration();
        restoreParametersAndRoom (*xml, chunk.sampleText);
    }

    // A change the user made while the parameters were restored, before the room was, is
    // followed now that the restored room is in place.
    if (userIRUpdateWaitsForRestore.exchange (false))
        deferredUserIRRoomUpdate.request();

    instanceSyncEnabled = xml->getStringAttribute ("instanceSyncEnabled").getIntValue() != 0;
    publishInstanceInfo();
}

void LumiscaAudioProcessor::prepareForAnnouncedConfiguration()
{
    // A VST3 host announces its rate and block size before it prepares, and often restores in
    // between: the room is then loaded (and a user IR spatialised) for what the prepare will
    // ask, instead of for the start-up configuration and again when the prepare changes it.
    const auto rate = getSampleRate();
    const auto blockSize = getBlockSize();

    if (! (rate > 0.0) || blockSize <= 0 || (std::abs (rate - currentSampleRate) <= 0.1 && blockSize == preparedBlockSize))
        return;

    const ProcessingSuspension::Scope suspended (processingSuspension);
    prepareSignalPath (rate, blockSize);
}

void LumiscaAudioProcessor::restoreParameters (juce::XmlElement& xml)
{
    renameLegacyParameterIds (xml);
    ParameterValueSanitising::sanitiseStateDocument (xml, parameters);

    // The document without the elements the room's restore reads, as each format has them.
    const auto version = stateVersionOf (xml);
    const auto* roomRef = version != 1 ? xml.getChildByName ("ROOM_REF") : nullptr;
    const auto* irData = version == 3 ? xml.getChildByName ("IR_DATA") : nullptr;
    juce::XmlElement document (xml.getTagName());

    for (int i = 0; i < xml.getNumAttributes(); ++i)
        document.setAttribute (xml.getAttributeName (i), xml.getAttributeValue (i));

    for (auto* child : xml.getChildIterator())
        if (child != roomRef && child != irData)
            document.addChildElement (new juce::XmlElement (*child));

    auto state = juce::ValueTree::fromXml (document);

    // JUCE's replaceState tells the host of each value it changes under a lock of its own: each
    // changed parameter is set here first, in the state's order, with no lock held; one the
    // state leaves out goes to its default. The state then carries the values in place, so
    // replaceState changes none.
    auto set = [] (juce::RangedAudioParameter& parameter, float value)
    {
        if (value != parameter.convertFrom0to1 (parameter.getValue()))
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    };

    auto parameterOf = [this] (const juce::ValueTree& child)
    {
        return child.hasType ("PARAM") ? parameters.getParameter (child.getProperty ("id").toString()) : nullptr;
    };

    for (const auto& child : state)
        if (auto* parameter = parameterOf (child))
            set (*parameter, (float) child.getProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue())));

    for (auto* id : ParameterIds::all)
    {
        if (auto* parameter = parameters.getParameter (id); parameter != nullptr && ! state.getChildWithProperty ("id", juce::String (id)).isValid())
        {
            set (*parameter, parameter->convertFrom0to1 (parameter->getDefaultValue()));
            state.appendChild (juce::ValueTree ("PARAM").setProperty ("id", juce::String (id), nullptr), nullptr);
        }
    }

    for (auto child : state)
        if (auto* parameter = parameterOf (child))
            child.setProperty ("value", parameter->convertFrom0to1 (parameter->getValue()), nullptr);

    parameters.replaceState (state);
}

void LumiscaAudioProcessor::restoreParametersAndRoom (juce::XmlElement& xml, StateChunkReader::TextSpan sampleText)
{
    // The state names what it restores, or what it asks for and does not get; a room asked for
    // before it (a pick, a user IR built again for its switch) is dropped when it arrives.
    pendingRoom = {};
    roomLoader.beginSynchronousLoad();

    const auto version = stateVersionOf (xml);

    if (version == 1)
    {
        const auto tree = juce::ValueTree::fromXml (xml);
        int index = -1;

        for (const auto& child : tree)
        {
            if (child.getProperty ("id").toString() == "room")
            {
                const auto value = (float) child.getProperty ("value");
                index = std::isfinite (value) && std::abs (value) < 1.0e6f ? (int) value : 1000;
                break;
            }
        }

        if (index < 0)
        {
            selectRoom (getDefaultRoomId());
        }
        else if (index < (int) std::size (legacyRoomIds))
        {
            pendingRoom.roomId = legacyRoomIds[index];
            selectRoom (legacyRoomIds[index]);
        }
        else
        {
            restoreDefaultRoom();
        }
    }
    else if (version == 2)
    {
        if (auto* ref = xml.getChildByName ("ROOM_REF"))
        {
            const auto id = ref->getStringAttribute ("bundle") + ":" + ref->getStringAttribute ("room");
            xml.removeChildElement (ref, true);
            pendingRoom.roomId = normaliseRoomId (id);
            selectRoom (id);
        }
        else
        {
            restoreDefaultRoom();
        }
    }
    else if (version == 3)
    {
        restoreVersion3 (xml, sampleText);
    }
    else
    {
        if (auto* ref = xml.getChildByName ("ROOM_REF"))
            xml.removeChildElement (ref, true);

        restoreDefaultRoom();
    }

    auto raw = [this] (const char* id, float fallback)
    {
        auto* value = parameters.getRawParameterValue (id);
        return value != nullptr ? value->load() : fallback;
    };

    sourceX = raw (ParameterIds::sourceLocationX, 0.0f);
    sourceY = raw (ParameterIds::sourceLocationY, 0.0f);
    snapOverallDelay = true;
    updateGeometry();
    updatePositionWeights();

    monoInputOn = isSwitchOn (raw (ParameterIds::monoInput, 1.0f));
    gainCompensationMode = (int) (raw (ParameterIds::gainCompensation, 0.0f) + 0.5f);
    overallDistanceDelayOn = isSwitchOn (raw (ParameterIds::overallDistanceDelay, 1.0f));
    stereoDistanceDelayOn = isSwitchOn (raw (ParameterIds::stereoDistanceDelay, 1.0f));
    distanceAttenuateOn = isSwitchOn (raw (ParameterIds::distanceAttenuate, 1.0f));
}

void LumiscaAudioProcessor::restoreVersion3 (juce::XmlElement& xml, StateChunkReader::TextSpan sampleText)
{
    juce::String type ("room"), irStorage ("path"), bundle, room, path;
    std::unique_ptr<juce::XmlElement> roomRef, irData;

    if (auto* ref = xml.getChildByName ("ROOM_REF"))
    {
        type = ref->getStringAttribute ("type", "room");
        irStorage = ref->getStringAttribute ("irStorage", "path");
        bundle = ref->getStringAttribute ("bundle");
        room = ref->getStringAttribute ("room");
        path = ref->getStringAttribute ("path");
        roomRef.reset (ref);
        xml.removeChildElement (ref, false);
    }

    double irRate = 0.0;
    int channels = 0, samples = 0;

    // The reader cut the element's text out when it was plain (as in every state this plug-in
    // writes); other text the element holds as JUCE read it.
    juce::String textInElement;

    if (auto* data = xml.getChildByName ("IR_DATA"))
    {
        irRate = data->getDoubleAttribute ("sampleRate", 0.0);
        channels = toCheckedInt (leadingInteger (data->getStringAttribute ("channels", "0")));
        samples = toCheckedInt (leadingInteger (data->getStringAttribute ("samples", "0")));
        textInElement = data->getAllSubText();
        irData.reset (data);
        xml.removeChildElement (data, false);
    }

    if (type != "user")
    {
        const auto id = bundle + ":" + room;
        pendingRoom.roomId = normaliseRoomId (id);
        selectRoom (id);
        return;
    }

    auto fallBack = [&] (const juce::String& message)
    {
        postNotification (DiagnosticLog::warning, message, stateRestoreCategory);

        // The reference that failed is saved again, unchanged, until another room is applied.
        try
        {
            if (irData != nullptr && ! sampleText.isEmpty())
                if (auto cut = sampleText.toString(); cut.isNotEmpty())
                    irData->insertChildElement (juce::XmlElement::createTextElement (cut), 0);
        }
        catch (const std::bad_alloc&)
        {
            postNotification (DiagnosticLog::error, "Not enough memory to keep the samples of " + room
                                                        + ": the project is saved without them.", stateRestoreCategory);
        }

        standInForUserIR ({ userPrefix + room, std::move (roomRef), std::move (irData), nullptr }, LoadPrecedence::outranksEarlierLoads);
    };

    // While it is applied the state names the user IR as it came, as a catalogue room is named
    // while it loads: refused the memory to be taken up, it is saved again all the same.
    const std::shared_ptr<const juce::XmlElement> namedRef = std::make_shared<juce::XmlElement> (*roomRef);

    if (irStorage == "embedded")
    {
        juce::AudioBuffer<float> buffer;
        bool decoded = false;

        try
        {
            if (sampleText.isEmpty())
            {
                decoded = decodeEmbeddedIR (textInElement.trim(), channels, samples, buffer);
            }
            else
            {
                const auto text = sampleText.trimmed();
                decoded = EmbeddedIRText::decode (text.begin, text.size(), channels, samples, buffer);
            }
        }
        catch (const std::bad_alloc&) {}

        if (! decoded)
        {
            fallBack ("Embedded user IR restore failed: invalid IR data payload");
            return;
        }

        auto result = spatialiseUserIR (room.isNotEmpty() ? room : juce::String ("EmbeddedUserIR"), std::move (buffer), irRate, currentSampleRate);
        result.roomSampleRate = currentSampleRate;

        if (! result.ok)
        {
            fallBack ("Embedded user IR restore failed: " + result.errorText);
            return;
        }

        // Its samples, as they came, are saved again from the decoded buffer the room shares.
        auto namedData = std::make_shared<juce::XmlElement> ("IR_DATA");

        for (int i = 0; i < irData->getNumAttributes(); ++i)
            namedData->setAttribute (irData->getAttributeName (i), irData->getAttributeValue (i));

        pendingRoom = { userPrefix + room, namedRef, std::move (namedData), result.userIRData };
        applyRoomLoadResult (std::move (result));

        return;
    }

    restoreUserIRFile (path, room, { userPrefix + room, namedRef, nullptr, nullptr }, fallBack);
}

void LumiscaAudioProcessor::restoreUserIRFile (const juce::String& path, const juce::String& room, PendingRoom named,
                                               const std::function<void (const juce::String&)>& fallBack)
{
    const auto usable = path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();

    if (usable)
    {
        const juce::File file (path);
        auto result = importUserIR (file.getFullPathName(), currentSampleRate);

        if (result.ok)
        {
            if (! named.isEmpty())
                pendingRoom = std::move (named);

            applyRoomLoadResult (std::move (result));
            return;
        }

        if (result.userIRPath.isNotEmpty())
            TessvaneDSP::SharedResources::removeRecentUserIR (result.userIRPath);

        const auto name = room.isNotEmpty() ? room : file.getFileNameWithoutExtension();
        fallBack ("Saved user IR restore failed: " + name + " (" + path + "). " + result.errorText + ". Loaded default room.");
        return;
    }

    if (path.isNotEmpty())
        TessvaneDSP::SharedResources::removeRecentUserIR (path);

    const auto name = room.isNotEmpty() ? room : fileNameOfPath (path);
    fallBack ("Saved user IR missing: " + name + " (" + path + "). Loaded default room.");
}

void LumiscaAudioProcessor::standInForUserIR (PendingRoom userIR, LoadPrecedence precedence)
{
    if (pendingRoom.isEmpty())
        pendingRoom = std::move (userIR);

    const juce::ScopedValueSetter<bool> keep (keepPendingRoomId, true);
    selectRoom (getDefaultRoomId(), precedence);
}

void LumiscaAudioProcessor::restoreDefaultRoom()
{
    postNotification (DiagnosticLog::warning, getUIString ("notification.room.stateRestoreFallback"), stateRestoreCategory);

    auto result = loadRoom (getDefaultRoomId(), currentSampleRate);

    if (result.ok)
    {
        applyRoomLoadResult (std::move (result));
        return;
    }

    postNotification (DiagnosticLog::error, "Default room could not be loaded. Check your Lumisca installation.", stateRestoreCategory);

    runOnMessageThread ([this]
    {
        if (onRoomLoaded)
            onRoomLoaded (false);
    });
}
