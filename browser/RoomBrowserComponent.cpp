#include "browser/RoomBrowserComponent.h"

#include "browser/RoomBrowserPopupContent.h"
#include "core/LumiscaAudioProcessor.h"
#include "core/Parameters.h"
#include "core/SharedResources.h"
#include "core/UiStrings.h"
#include "rooms/FilterFamilyTable.h"
#include "rooms/RoomFileVerification.h"
#include "ui_kit/CallOutBoxLauncher.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/KitPainting.h"
#include "ui_kit/Palette.h"
#include "ui_kit/SerialJobThread.h"

using namespace TessvaneDSP;

/** What the call-out box holds: the popup content, which can be discarded at once while the
    box itself goes later (the box belongs to JUCE's modal manager, which deletes it
    asynchronously). */
class RoomBrowserPopupContainer : public juce::Component
{
public:
    RoomBrowserPopupContainer (RoomBrowserComponent& owner, float scale)
        : content (std::make_unique<RoomBrowserPopupContent> (owner, scale))
    {
        addAndMakeVisible (*content);
        setSize (content->getWidth(), content->getHeight());
    }

    /** The content sizes itself (once more when the first catalogue read arrives): the box,
        which follows its own child, follows this. */
    void childBoundsChanged (juce::Component*) override
    {
        if (content != nullptr)
            setSize (content->getWidth(), content->getHeight());
    }

    void resized() override
    {
        if (content != nullptr)
            content->setBounds (getLocalBounds());
    }

    void paint (juce::Graphics& g) override
    {
        g.setColour (Palette::backgroundMain);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
        g.setColour (Palette::controlInactive.withAlpha ((juce::uint8) 0x4c));
        g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, (float) getWidth() - 1.0f),
                                juce::jmax (0.0f, (float) getHeight() - 1.0f), 4.0f, 1.0f);
    }

    /** Deletes the content (its rows, callbacks and parameter attachments) now. */
    void discardContent()    { content.reset(); }

    RoomBrowserPopupContent* getContent() const noexcept    { return content.get(); }

private:
    std::unique_ptr<RoomBrowserPopupContent> content;
};

namespace
{
    /** One worker for every selector of the process: a window that closes while a read or a
        rescan runs never waits for it. One thread, so each selector's jobs run in the order it
        gave them. It ends when JUCE shuts down (the last plug-in instance or the Standalone
        goes), on the message thread while everything its jobs touch still exists, and waits for
        a running job there: never at the module's unloading, where a job would be killed or
        would finish among freed things. */
    struct BrowserWorker : private juce::DeletedAtShutdown
    {
        ~BrowserWorker() override    { clearSingletonInstance(); }

        SerialJobThread thread { "Lumisca room browser" };

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (BrowserWorker)
    };

    JUCE_IMPLEMENT_SINGLETON (BrowserWorker)

    SerialJobThread& browserWorker()
    {
        return BrowserWorker::getInstance()->thread;
    }

    bool spatialisesUserIRs (LumiscaAudioProcessor& processor)
    {
        const auto* parameter = processor.parameters.getRawParameterValue (ParameterIds::spatialiseUserIRs);
        return loadFilterFamilies() != nullptr && parameter != nullptr && parameter->load() > 0.5f;
    }
}

RoomBrowserComponent::RoomBrowserComponent (LumiscaAudioProcessor& p) : processor (p)
{
    setName ("roomSelector");
    setTooltip (getUIString ("tooltip.roomSelector"));
    setRepaintsOnMouseActivity (true);
    addChildComponent (spinner);
    spatialiseIcon = loadEmbeddedDrawable ("spatialize_svg");
    noSpatialiseIcon = loadEmbeddedDrawable ("nospatialize_svg");

    for (auto* icon : { spatialiseIcon.get(), noSpatialiseIcon.get() })
        if (icon != nullptr)
            icon->replaceColour (juce::Colours::black, juce::Colours::white);

    refreshFromProcessor();
    requestCatalogue (false);
    startTimer (50);
}

RoomBrowserComponent::~RoomBrowserComponent()
{
    alive->store (false);
    stopTimer();
    discardPopup();
}

void RoomBrowserComponent::discardPopup()
{
    // The box would otherwise outlive this popup: its rows call back into us and its
    // attachments into the processor, even after a new popup has replaced it or the window has
    // gone. The content goes now; the box, which JUCE's modal manager owns and deletes after its
    // modal state ends, is hidden and let go of the editor's look-and-feel first.
    if (popupContainer != nullptr)
        popupContainer->discardContent();

    popupContent = nullptr;

    if (auto* box = callOutBox.getComponent())
    {
        box->setVisible (false);
        box->setLookAndFeel (nullptr);
        box->exitModalState (0);
    }
}

//==================================================================================================
void RoomBrowserComponent::paint (juce::Graphics& g)
{
    const auto s = scale;
    const auto w = (float) getWidth(), h = (float) getHeight();
    drawDropdownField (g, { 0.0f, 0.0f, w, h }, 3.0f * s, 20.0f * s, isMouseOver (false) && ! loading, isEnabled());

    auto right = juce::jmin (w, juce::jmax (0.0f, w - 20.0f * s)) - 2.0f * s;
    auto left = juce::jmin (right, 10.0f * s);

    if (currentRoomId.startsWith ("user:"))
    {
        const auto side = juce::jmax (0.0f, (h - 8.0f * s) * 0.72f);
        const auto& icon = showingSpatialised ? spatialiseIcon : noSpatialiseIcon;

        if (icon != nullptr)
            icon->drawWithin (g, { right - side, h / 2 - side / 2, side, side }, juce::RectanglePlacement::centred, 1.0f);

        right = right - side - 2.0f * s;
        left = juce::jmin (left, right);
    }

    if (loading)
    {
        g.setColour (juce::Colour (0x66000000));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f * s);
    }

    const auto text = displayedRoomName.isNotEmpty() ? displayedRoomName : getUIString ("label.roomBrowser.noRoom");
    g.setColour (loading || ! isEnabled() ? Palette::textSecondary : Palette::textPrimary);
    g.setFont (makeFont (18.0f * s));
    g.drawText (text, juce::Rectangle<float> (left, 0.0f, juce::jmax (0.0f, right - left), h), juce::Justification::centredLeft, true);
}

void RoomBrowserComponent::mouseDown (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;

    if (isPopupOpen())
        closePopup();
    else
        openPopup();
}

void RoomBrowserComponent::timerCallback()
{
    refreshFromProcessor();

    if (IRLibrary::getScanCount() != seenScanCount)
        requestCatalogue (false);

    if (auto* content = getPopupContent())
        content->updateLoadingRows();

    const auto userIR = currentRoomId.startsWith ("user:");
    const auto spatialised = userIR && spatialisesUserIRs (processor);

    if (userIR != showingUserIR || spatialised != showingSpatialised)
    {
        showingUserIR = userIR;
        showingSpatialised = spatialised;
        repaint();
    }
}

//==================================================================================================
void RoomBrowserComponent::setLoading (bool isLoading)
{
    loading = isLoading;

    if (loading)
        placeSpinner();
    else
    {
        spinner.stopTimer();
        spinner.setVisible (false);
    }

    repaint();
}

void RoomBrowserComponent::placeSpinner()
{
    const auto text = displayedRoomName.isNotEmpty() ? displayedRoomName : getUIString ("label.roomBrowser.noRoom");
    const auto textWidth = makeFont (18.0f * scale).getStringWidthFloat (text);
    const auto side = (int) (18.0f * scale);
    spinner.setScale (scale);
    spinner.setBounds ((int) (10.0f * scale + textWidth + 6.0f * scale), (getHeight() - side) / 2, side, side);
    spinner.start();
}

void RoomBrowserComponent::refreshFromProcessor()
{
    const auto room = getCurrentRoom();

    if (room.id != currentRoomId || room.userIRPath != currentUserIRPath)
    {
        currentRoomId = room.id;
        currentUserIRPath = room.userIRPath;
        displayedRoomName = room.displayName;
        repaint();
    }

    if (auto* content = getPopupContent())
        content->setCurrentRoom (room);
}

//==================================================================================================
bool RoomBrowserComponent::isPopupOpen() const
{
    return callOutBox != nullptr && callOutBox->isVisible();
}

RoomBrowserPopupContent* RoomBrowserComponent::getPopupContent() const
{
    return dynamic_cast<RoomBrowserPopupContent*> (popupContent.getComponent());
}

void RoomBrowserComponent::openPopup()
{
    // A box closed a moment ago may still wait to be deleted.
    discardPopup();

    auto container = std::make_unique<RoomBrowserPopupContainer> (*this, scale);
    auto* content = container->getContent();
    popupContent = content;
    popupContainer = container.get();

    const auto targetWidth = juce::jmin (getWidth(), (int) (20.0f * scale));
    const auto target = localAreaToGlobal (getLocalBounds().withTrimmedLeft (getWidth() - targetWidth));
    callOutBox = showInCallOutBox (std::move (container), this, target);

    content->updateLoadingRows();

    if (pendingImportError.isNotEmpty())
    {
        content->showUserIRError (pendingImportError);
        pendingImportError.clear();
    }

    // Room states may have changed since the last read (verification, other instances).
    requestCatalogue (false);
}

void RoomBrowserComponent::closePopup()
{
    if (callOutBox != nullptr)
        callOutBox->dismiss();

    popupContent = nullptr;
}

void RoomBrowserComponent::showUserIRError (const juce::String& text)
{
    if (text.isEmpty())
        return;

    // The failed file has left the recent list: the rows follow.
    requestCatalogue (false);
    pendingImportError = text;

    if (auto* content = getPopupContent())
    {
        content->showUserIRError (text);
        pendingImportError.clear();
        return;
    }

    // Never a desktop popup for a window that is not on screen: the text waits for the next opening.
    if (! isEnabled() || ! isShowing())
        return;

    if (! isPopupOpen())
        openPopup();

    if (auto* content = getPopupContent())
    {
        content->selectBundle (RoomBrowserModel::userBundleId);
        content->showUserIRError (text);
        pendingImportError.clear();
    }
}

//==================================================================================================
void RoomBrowserComponent::catalogueArrived (std::shared_ptr<const BrowserCatalogue> newCatalogue)
{
    catalogue = std::move (newCatalogue);

    if (auto* content = getPopupContent())
        content->setCatalogue (catalogue);
}

void RoomBrowserComponent::requestCatalogue (bool rescanFirst)
{
    seenScanCount = IRLibrary::getScanCount();
    browserWorker().addJob ([safe = juce::Component::SafePointer<RoomBrowserComponent> (this), isAlive = alive, rescanFirst,
                             userIRPath = getCurrentRoom().userIRPath]
    {
        if (! isAlive->load())
            return;

        auto read = std::make_shared<const BrowserCatalogue> (readBrowserCatalogue (rescanFirst, userIRPath));

        juce::MessageManager::callAsync ([safe, read]
        {
            if (safe != nullptr)
                safe->catalogueArrived (read);
        });
    });
}

void RoomBrowserComponent::addRecentUserIRInBackground (const juce::String& path)
{
    // Stamped now, before the import is asked for, so that the removal by an import failing
    // before the worker gets here wins over this add.
    browserWorker().addJob ([path, stamp = SharedResources::stampRecentUserIRAdd()]
    {
        SharedResources::addRecentUserIR (path, stamp);
    });

    requestCatalogue (false);
}

void RoomBrowserComponent::checkUserIRFileInBackground (const juce::File& file, std::function<void (const juce::File&)> then)
{
    browserWorker().addJob ([safe = juce::Component::SafePointer<RoomBrowserComponent> (this), isAlive = alive, file, then]
    {
        if (! isAlive->load() || ! isRegularFile (file.getFullPathName()))
            return;

        juce::MessageManager::callAsync ([safe, file, then]
        {
            if (safe != nullptr)
                then (file);
        });
    });
}

juce::String RoomBrowserComponent::libraryConfigWriteError (const juce::File& folder)
{
    return "Could not save the library folder " + folder.getFullPathName() + " in "
         + LibraryLocations::getConfigFile().getFullPathName() + ". The current library is kept.";
}

void RoomBrowserComponent::changeLibraryFolderInBackground (const juce::File& folder,
                                                            std::function<void (const juce::String&)> then)
{
    browserWorker().addJob ([safe = juce::Component::SafePointer<RoomBrowserComponent> (this), folder, then,
                             userIRPath = getCurrentRoom().userIRPath]
    {
        if (! folder.isDirectory())
            return;

        const auto written = LibraryLocations::writeConfiguredFolder (folder);
        std::shared_ptr<const BrowserCatalogue> read;

        if (written)
            read = std::make_shared<const BrowserCatalogue> (readBrowserCatalogue (true, userIRPath));

        juce::MessageManager::callAsync ([safe, read, then, error = written ? juce::String() : libraryConfigWriteError (folder)]
        {
            if (safe == nullptr)
                return;

            then (error);

            if (read != nullptr)
                safe->catalogueArrived (read);
        });
    });
}

bool RoomBrowserComponent::waitForWorker (int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! browserWorker().isIdle())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}
