#pragma once

#include "core/LumiscaAudioProcessor.h"
#include "tests/support/TestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

/** Helpers for building and reading host state chunks by hand. */
namespace StateChunkFixtures
{
    /** The declaration a saved document starts with. */
    inline const juce::String xmlHeader ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ");

    /** The chunk layout: magic "VC2!", the text length, the UTF-8 text, a zero byte. */
    inline juce::MemoryBlock makeChunk (const juce::String& xmlText, std::optional<int> lengthField = {}, juce::uint32 magic = 0x21324356)
    {
        const auto utf8 = xmlText.toUTF8();
        const auto length = (int) std::strlen (utf8.getAddress());
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt (lengthField.value_or (length));
        out.write (utf8.getAddress(), (size_t) length);
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    inline juce::MemoryBlock makeChunk (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    inline std::unique_ptr<juce::XmlElement> readChunk (const juce::MemoryBlock& block)
    {
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    inline juce::MemoryBlock saveState (LumiscaAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    inline void restore (LumiscaAudioProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    /** The processor's own saved document, for tests to edit. */
    inline std::unique_ptr<juce::XmlElement> savedDocument (LumiscaAudioProcessor& processor)
    {
        return readChunk (saveState (processor));
    }

    /** What a save names as the room: its reference and its samples, as text. */
    inline juce::String savedRoomReference (LumiscaAudioProcessor& processor)
    {
        const auto xml = savedDocument (processor);
        juce::String text;

        for (auto* tag : { "ROOM_REF", "IR_DATA" })
            if (auto* element = xml->getChildByName (tag))
                text << element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

        return text;
    }

    inline float realValue (LumiscaAudioProcessor& processor, const char* id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    inline void setRealValue (LumiscaAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** Warnings and errors of one category whose text starts with `startsWith`. */
    inline int countLog (const DiagnosticLog& log, const juce::String& category, const juce::String& startsWith = {})
    {
        int n = 0;

        for (const auto& entry : log.entries)
            if (entry.level >= DiagnosticLog::warning && entry.category == category && entry.message.startsWith (startsWith))
                ++n;

        return n;
    }

    /** A decaying two-channel noise response. */
    inline juce::AudioBuffer<float> makeResponse (int channels, int samples, double rate)
    {
        juce::Random random (7);
        juce::AudioBuffer<float> ir (channels, samples);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                ir.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.3f * (float) std::exp (-i / (0.2 * rate)));

        return ir;
    }

    inline juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate)
    {
        file.deleteFile();
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) samples.getNumChannels(), 32, {}, 0));

        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        }

        return file;
    }

    /** Lets what was asked of the processor run to its end, so that anything that should not
        happen has had its chance: the deferred actions asked for have run, no room load is on
        its way and the calls posted meanwhile have run; twice, for what the first round set
        going. False when that did not end within the tests' bounds. */
    inline bool settle (LumiscaAudioProcessor& processor)
    {
        for (int round = 0; round < 2; ++round)
        {
            if (! (TestEnvironment::runRequestedActions()
                   && TestEnvironment::pumpMessagesUntil ([&] { return ! processor.isRoomLoadPending(); }, 20000)
                   && TestEnvironment::runPostedCalls()))
                return false;
        }

        return true;
    }

    /** Holds a host's thread inside its first change of the parameter it listens to (a restore
        makes it under the room's lock) until `released`, for at most five seconds. Changes on the
        message thread pass. */
    struct HostThreadHold : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override
        {
            if (juce::MessageManager::getInstance()->isThisTheMessageThread() || holding.exchange (true))
                return;

            for (int i = 0; i < 5000 && ! released.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        void parameterGestureChanged (int, bool) override {}
        std::atomic<bool> holding { false }, released { false };
    };
}
