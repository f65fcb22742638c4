/*
 * Builds a message panel with one or two buttons and shows it as a host overlay or in a modal
 * window of its own. The confirm and info entries go through showDialog(), which creates the
 * panel, measures the message and picks the way to show it. A button stores its result before it
 * asks to close; the close callback runs finish(), which posts the answer to the message loop.
 */
#include "ui_kit/MessageDialogs.h"

#include "core/UiStrings.h"
#include "ui_kit/DialogHost.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/Palette.h"

namespace TessvaneDSP
{
namespace
{
    constexpr float messageTitleFontSize = 34.0f;
    // In effect no limit, so the layout's height grows with the message and getMessageDialogSize()
    // can measure all its lines.
    constexpr float unlimitedHeight = 10000000.0f;

    juce::TextLayout makeMessageLayout (const juce::String& message, float scale, float width)
    {
        juce::AttributedString text;
        text.setJustification (juce::Justification::topLeft);
        text.setWordWrap (juce::AttributedString::byWord);
        text.append (message, makeFont (18.0f * scale), Palette::textSecondary);

        juce::TextLayout layout;
        layout.createLayout (text, width, unlimitedHeight);
        return layout;
    }

    /** A message with one or two buttons; reports the button that closed it once, afterwards. */
    class DialogContent : public TessvaneDSPDialogPanel
    {
    public:
        // The focused component is noted here, before the dialog is shown and can take the focus.
        DialogContent (const juce::String& dialogTitle, const juce::String& messageText, const juce::String& firstText,
                       bool withSecondButton, const juce::String& secondText, float s)
            : TessvaneDSPDialogPanel (dialogTitle, messageTitleFontSize, nullptr),
              message (messageText),
              hasSecondButton (withSecondButton),
              focusToRestore (juce::Component::getCurrentlyFocusedComponent())
        {
            setScale (s);

            firstButton.setButtonText (firstText);
            // The result is set before closing, because finish() reads it. 0 is also the initial
            // value, so a close without a button reports the same.
            firstButton.onClick = [this] { result = 0; closeIfDismissable(); };
            addAndMakeVisible (firstButton);

            if (hasSecondButton)
            {
                secondButton.setButtonText (secondText);
                secondButton.setColour (juce::TextButton::buttonColourId, Palette::controlActive);
                secondButton.setColour (juce::TextButton::textColourOffId, Palette::textPrimary);
                secondButton.onClick = [this] { result = 1; closeIfDismissable(); };
                addAndMakeVisible (secondButton);
            }

            onClose = [this] { finish(); };
        }

        void layoutContent (juce::Rectangle<int> area) override
        {
            std::vector<juce::Button*> buttons { &firstButton };
            if (hasSecondButton)
                buttons.push_back (&secondButton);

            layoutButtonRow (area, buttons);
            area.removeFromBottom (juce::jmin (area.getHeight(), roundAwayFromZero (8.0f * scale)));
            messageArea = area;
        }

        void paintContent (juce::Graphics& g) override
        {
            makeMessageLayout (message, scale, (float) messageArea.getWidth()).draw (g, messageArea.toFloat());
        }

        std::function<void (int)> onResult;

    private:
        void finish()
        {
            // Emptying the member makes the report happen once: a second call finds no callback.
            // The explicit nullptr is needed because a moved-from std::function is left in an
            // unspecified state.
            auto report = std::move (onResult);
            onResult = nullptr;
            const auto focus = focusToRestore;
            const auto closedWith = result;

            // Ends the modal state of the dialog's own window; with no such window above the
            // panel, the loop runs out and changes nothing.
            for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
            {
                if (auto* window = dynamic_cast<juce::DialogWindow*> (p))
                {
                    window->exitModalState (closedWith);
                    break;
                }
            }

            // Works on copies and does not touch the panel, which may be deleted before this runs.
            // The focus goes back first, so the callback can move it on, for example by opening
            // another dialog.
            juce::MessageManager::callAsync ([report = std::move (report), focus, closedWith] {
                if (auto* component = focus.getComponent(); component != nullptr && component->isVisible() && component->isShowing())
                    component->grabKeyboardFocus();

                if (report)
                    report (closedWith);
            });
        }

        juce::String message;
        bool hasSecondButton;
        int result = 0;
        juce::TextButton firstButton;
        juce::TextButton secondButton;
        juce::Rectangle<int> messageArea;
        juce::Component::SafePointer<juce::Component> focusToRestore;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogContent)
    };
}

juce::Point<int> getMessageDialogSize (const juce::String& message, float s)
{
    const auto width = roundAwayFromZero (378.0f * s);
    const auto inset = roundAwayFromZero (16.0f * s);
    const auto textWidth = (float) juce::jmax (width - 2 * inset, 180);
    const auto textHeight = (int) std::ceil (makeMessageLayout (message, s, textWidth).getHeight());

    // At scale 1 the text gets 378 - 2 * 16 = 346 of the width. A text 50 high gives 50 + 32 + 34
    // + 16 = 132 plus the title row; a text lower than 32 counts as 32.
    const auto height = juce::jmax (roundAwayFromZero (32.0f * s), textHeight) + 2 * inset
                        + roundAwayFromZero (34.0f * s) + TessvaneDSPDialogPanel::titleRowHeight (messageTitleFontSize, s)
                        + 2 * roundAwayFromZero (8.0f * s);

    return { width, height };
}

std::unique_ptr<TessvaneDSPDialogPanel> createMessageDialog (const juce::String& title, const juce::String& message,
                                                             const juce::String& firstButtonText, bool hasSecondButton,
                                                             const juce::String& secondButtonText, float scale,
                                                             std::function<void (int)> onResult)
{
    auto dialog = std::make_unique<DialogContent> (title, message, firstButtonText, hasSecondButton, secondButtonText, scale);
    dialog->onResult = std::move (onResult);
    return dialog;
}

void showDialog (juce::Component* parent, const juce::String& title, const juce::String& message,
                 const juce::String& firstButtonText, bool hasSecondButton, const juce::String& secondButtonText,
                 std::function<void (int)> onResult)
{
    auto s = 1.0f;
    if (auto* scaled = dynamic_cast<TessvaneDSPComponent*> (parent))
        s = scaled->scale;

    auto dialog = createMessageDialog (title, message, firstButtonText, hasSecondButton, secondButtonText, s,
                                       std::move (onResult));
    const auto size = getMessageDialogSize (message, s);

    if (parent != nullptr)
    {
        // The host takes the size at scale 1 and applies its own scale.
        const auto divisor = juce::jmax (s, 0.01f);
        // At scale 1.5 the dialog is 567 wide and the host is given 567 / 1.5 = 378. The floor on
        // the divisor keeps a zero scale from dividing by zero.
        const auto unscaledWidth = juce::jmax (juce::roundToInt ((float) size.x / divisor), 1);
        const auto unscaledHeight = juce::jmax (juce::roundToInt ((float) size.y / divisor), 1);

        // When this returns false, the panel is still held by dialog and goes into a window below.
        if (DialogHost::showModalPanel (parent, dialog, unscaledWidth, unscaledHeight))
            return;
    }

    auto* panel = dialog.get();
    // The window takes its size from the content, so the size is set before the content is handed
    // over.
    panel->setSize (size.x, size.y);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = {};
    options.dialogBackgroundColour = juce::Colours::transparentBlack;
    options.content.setOwned (dialog.release());
    options.componentToCentreAround = parent;
    // With true, the window would hide itself on Escape, and finish() would not run to report a
    // result.
    options.escapeKeyTriggersCloseButton = false;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;

    auto* window = options.create();
    window->setTitleBarHeight (0);
    window->centreAroundComponent (parent, size.x, size.y);
    // The last argument deletes the window, and with it the panel it owns, once the modal state
    // ends; no pointer to it is kept here.
    window->enterModalState (true, nullptr, true);
}

void showConfirmDialog (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                        std::function<void (bool)> onAnswer, juce::Component* parent)
{
    // Cancel is the first button, so the default result 0 counts as a refusal.
    showDialog (parent, title, message, getUIString ("label.dialog.cancel"), true, confirmText,
                [onAnswer = std::move (onAnswer)] (int result) {
                    if (onAnswer)
                        onAnswer (result == 1);
                });
}

void showInfoDialog (const juce::String& title, const juce::String& message, juce::Component* parent)
{
    showDialog (parent, title, message, getUIString ("label.dialog.close"), false, {}, {});
}
} // namespace TessvaneDSP
