/*
 * Saves a report under a name of its own: saveAsNewFile makes the folder, claims a free name and
 * passes the claimed file to write. That fills a temporary file and swaps it in once complete, so
 * a failure before the swap leaves the target as it was.
 */
#include "core/DiagnosticsReportFile.h"

#include "core/NewFileClaim.h"
#include "core/FolderCreation.h"
#include "core/UserDataFolder.h"

namespace DiagnosticsReportFile
{
juce::File getUserFolder()
{
    return UserDataFolder::getLumiscaFolder();
}

juce::File getFolder()
{
    return getUserFolder().getChildFile ("Diagnostics");
}

juce::String makeFileName (juce::Time time)
{
    // Windows allows no colon in a file name: T14:07:09.123+01:00 becomes _14-07-09.123+01-00.
    return "system-diagnostics-" + time.toISO8601 (true).replaceCharacter (':', '-').replaceCharacter ('T', '_') + ".txt";
}

juce::String withCrLfLineEnds (const juce::String& text)
{
    // Existing CR LF pairs are folded to LF first; otherwise the second step would turn them into
    // CR CR LF.
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

juce::Result write (const juce::String& text, const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return juce::Result::fail ("no file was given");

    if (file.isDirectory())
        return juce::Result::fail ("a folder of that name is in the way");

    // File::replaceWithText says only yes or no; the temporary file's stream tells why.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        // The inner block closes the stream before the swap, since Windows does not replace a file
        // with one still open.
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (out.failedToOpen())
            return juce::Result::fail (out.getStatus().getErrorMessage().isNotEmpty() ? out.getStatus().getErrorMessage()
                                                                                     : juce::String ("the folder cannot be written"));

        if (! out.writeText (withCrLfLineEnds (text), false, false, nullptr))
            return juce::Result::fail ("the text could not be written (is the disk full?)");

        // Text may still sit in the 16384-byte buffer, so a full disk can first show here.
        out.flush();
        if (out.getStatus().failed())
            return out.getStatus();
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("the file could not be replaced");

    return juce::Result::ok();
}

Saved saveAsNewFile (const juce::String& text, const juce::File& folder, juce::Time time)
{
    const auto created = FolderCreation::make (folder);
    const auto name = makeFileName (time);
    const auto proposed = folder.getChildFile (name);

    if (created.failed())
        return { proposed, juce::Result::fail ("the folder " + folder.getFullPathName() + " cannot be made: " + created.getErrorMessage()) };

    // The first try uses the plain name, the second ends in "-2.txt", the last in "-999.txt". Only
    // a claim neither won nor failed moves on to the next number.
    for (int n = 1; n < 1000; ++n)
    {
        const auto file = n == 1 ? proposed
                                 : folder.getChildFile (name.upToLastOccurrenceOf (".txt", false, false) + "-" + juce::String (n) + ".txt");
        const auto claim = NewFileClaim::claim (file);

        if (claim.outcome == NewFileClaim::Outcome::claimed)
        {
            auto result = write (text, file);
            // Gives the claimed name up again, so that no file without its report stays behind.
            if (result.failed())
                file.deleteFile();
            return { file, result };
        }

        if (claim.outcome == NewFileClaim::Outcome::failed)
            return { file, juce::Result::fail (claim.error) };
    }

    return { proposed, juce::Result::fail ("too many reports share this name") };
}
}
