/*
 * Drives the kit's dialogs in three settings: as an overlay in the plug-in editor, in another
 * DialogHost, and in a modal window of their own when no host stands above the parent. Clicks and
 * keys mostly go through the window's peer, so hit testing and keyboard focus decide who gets
 * them, as with a user's input. Closing an overlay removes it at once but delivers the answer in a
 * later turn of the message loop, so the tests pump messages before they read it. The fixed
 * coordinates assume an editor of 840 x 644 pixels at scale 1.
 */
#include "editor/LumiscaAudioProcessorEditor.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/EditorOnScreen.h"
#include "tests/ui/PeerClick.h"
#include "ui_kit/DialogBackdrop.h"
#include "ui_kit/DialogHost.h"
#include "ui_kit/Fonts.h"
#include "ui_kit/MessageDialogs.h"
#include "ui_kit/Palette.h"
#include "ui_kit/TessvaneDSPPanel.h"

#include <gtest/gtest.h>

using namespace TessvaneDSP;

namespace
{
    /** Real mouse and key input through the window's peer, as the windowing system delivers it. */
    using PeerClick::sendClick;

    // Clicks the middle of the target in its own coordinates, so the target must already be laid
    // out: a 104 x 34 button is hit at (52, 17).
    void sendClickOn (juce::Component& target)
    {
        sendClick (target, target.getLocalBounds().getCentre());
    }

    // The component serves only to find the window. The key goes to the peer, which passes it to
    // whatever holds the keyboard focus there. A failed ASSERT_NE returns from this helper alone;
    // the calling test runs on.
    void sendKey (juce::Component& anyInWindow, int keyCode)
    {
        auto* peer = anyInWindow.getTopLevelComponent()->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleKeyPress (juce::KeyPress (keyCode));
    }

    // Looks at direct children only and compares the whole text, case included. The result is null
    // when nothing matches, which the info dialog test uses to show that a button is absent.
    juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
                return button;

        return nullptr;
    }

    /** A frame with a field that wants the initial focus, optionally not dismissable. */
    struct FieldDialog : TessvaneDSPDialogPanel
    {
        explicit FieldDialog (bool canDismiss = true)
            : TessvaneDSPDialogPanel ("Field", 34.0f), dismissable (canDismiss)
        {
            addAndMakeVisible (field);
        }

        // The field needs a real size to be shown and take the focus, so it gets a strip 30 pixels
        // high at the top of the content area.
        void layoutContent (juce::Rectangle<int> area) override { field.setBounds (area.removeFromTop (30)); }
        bool isDismissable() const override { return dismissable; }
        juce::Component* getInitialFocusComponent() override { return &field; }

        // When false, the frame swallows Escape and hides its close button, as the non-dismissable
        // test checks.
        bool dismissable;
        juce::TextEditor field;
    };

    /** The top-level dialog window the window path opened, if any. */
    juce::DialogWindow* findDialogWindow()
    {
        // Walks from the last desktop component down to the first, so the frontmost dialog window
        // is found first. With an empty desktop the index starts at -1 and the result is null.
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
                return window;

        return nullptr;
    }
}

TEST (UiKitDialog, ConfirmDialogShowsOverTheEditorWithBackdropLayoutAndFocus)
{
    EditorOnScreen screen;
    ASSERT_TRUE (screen.editor->isShowing());
    // Taken before the dialog opens: the pixel probe at the end needs the undimmed colours to work
    // out what the backdrop should make of them.
    const auto before = screen.editor->createComponentSnapshot (screen.editor->getLocalBounds());

    showConfirmDialog ("Delete Preset", {}, "Delete", [] (bool) {}, screen.editor.get());

    auto* backdrop = screen.editor->getModalBackdrop();
    ASSERT_NE (backdrop, nullptr);
    ASSERT_NE (screen.editor->getModalPanel(), nullptr);
    auto& panel = screen.panel();

    EXPECT_EQ (backdrop->getBounds(), screen.editor->getLocalBounds());
    EXPECT_EQ (panel.getParentComponent(), screen.editor.get());
    // Later children are painted in front of earlier ones, so the panel needs the higher index or
    // the backdrop would cover it.
    EXPECT_GT (screen.editor->getIndexOfChildComponent (&panel), screen.editor->getIndexOfChildComponent (backdrop));

    // An empty message counts as 32 pixels of text: 378 x 164, centred in the 840 x 644 editor.
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (231, 240, 378, 164));

    // Frame layout at scale 1 with the 34-pixel title.
    EXPECT_EQ (panel.getCloseButton().getBounds(), juce::Rectangle<int> (378 - 32, 8, 24, 24));
    EXPECT_FLOAT_EQ (panel.getCloseButton().iconSize, 20.0f);
    // The title keeps 40 pixels free on both sides. It ends at 40 + 298 = 338, 8 pixels short of
    // the close button, which starts at 378 - 32 = 346.
    EXPECT_EQ (panel.getTitleBounds(), juce::Rectangle<int> (40, 8, 378 - 80, 34));
    // Margins of 16 pixels at the sides and the bottom: the content starts at y 74, is 74 high and
    // ends at 148, which is 164 - 16.
    EXPECT_EQ (panel.getContentArea(), juce::Rectangle<int> (16, 74, 378 - 32, 164 - 90));

    // Cancel at the right; the confirm button to its left, filled with the active colour.
    auto* cancel = findButton (panel, "Cancel");
    auto* confirm = findButton (panel, "Delete");
    ASSERT_NE (cancel, nullptr);
    ASSERT_NE (confirm, nullptr);
    // The right edge is the panel's width less its margin, 378 - 16 = 362. With a width of 104
    // Cancel starts at 258, so the confirm button has to end at 248.
    EXPECT_EQ (cancel->getRight(), 362);
    EXPECT_EQ (cancel->getBounds().getY(), 164 - 16 - 34);
    EXPECT_EQ (cancel->getHeight(), 34);
    EXPECT_EQ (cancel->getWidth(), 104);
    EXPECT_EQ (confirm->getRight(), cancel->getX() - 10);
    EXPECT_EQ (confirm->findColour (juce::TextButton::buttonColourId), Palette::controlActive);
    EXPECT_EQ (confirm->findColour (juce::TextButton::textColourOffId), Palette::textPrimary);

    // The editor focuses the overlay; the panel's own initial-focus call leaves it there.
    EXPECT_TRUE (panel.hasKeyboardFocus (false));
    // Runs the initial-focus call that was posted when the panel opened. The focus is checked on
    // both sides of this line because the late call could still move it.
    ASSERT_TRUE (TestEnvironment::runPostedCalls());
    EXPECT_TRUE (panel.hasKeyboardFocus (false));

    // Pixel probe: the backdrop dims what lies beside the dialog.
    const auto after = screen.editor->createComponentSnapshot (screen.editor->getLocalBounds());
    // The three points lie near the editor's corners, well outside the dialog, which covers x 231
    // to 608 and y 240 to 403.
    for (const auto& p : { juce::Point<int> (5, 5), juce::Point<int> (835, 5), juce::Point<int> (5, 639) })
    {
        // Works out the dimmed colour by hand: the main background colour at alpha 0xbf, 191 of
        // 255 or about 75 %, laid over the earlier pixel. The checks below allow a difference of 1
        // per channel for rounding.
        const auto expected = before.getPixelAt (p.x, p.y).overlaidWith (Palette::backgroundMain.withAlpha ((juce::uint8) 0xbf));
        const auto actual = after.getPixelAt (p.x, p.y);
        EXPECT_NEAR (actual.getRed(), expected.getRed(), 1);
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 1);
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 1);
    }
}

TEST (UiKitDialog, TheAnswerFollowsTheButtonAndArrivesAfterTheOverlayHasGone)
{
    enum class Close { confirm, cancel, closeButton, escape };
    struct Case { Close how; bool answer; };

    // Only the confirm button answers true. Cancel, the close button and Escape are three routes
    // to the same false.
    for (const auto& c : { Case { Close::confirm, true }, Case { Close::cancel, false }, Case { Close::closeButton, false },
                           Case { Close::escape, false } })
    {
        EditorOnScreen screen;
        // Left empty until the callback runs, so an answer of false can be told from no answer
        // yet.
        std::optional<bool> answer;
        auto overlayGoneWhenAnswered = false;

        showConfirmDialog ("Overwrite Preset", "A preset named 'x' already exists. Overwrite it?", "Overwrite",
                           [&] (bool confirmed) {
                               answer = confirmed;
                               // Looked up inside the callback, because a check made after pumping
                               // could not tell whether the overlay went before the answer or just
                               // after it.
                               overlayGoneWhenAnswered = screen.editor->getModalPanel() == nullptr;
                           },
                           screen.editor.get());
        auto& panel = screen.panel();

        switch (c.how)
        {
            case Close::confirm:     sendClickOn (*findButton (panel, "Overwrite")); break;
            case Close::cancel:      sendClickOn (*findButton (panel, "Cancel")); break;
            case Close::closeButton: sendClickOn (panel.getCloseButton()); break;
            case Close::escape:      sendKey (panel, juce::KeyPress::escapeKey); break;
        }

        // No messages have been pumped since the click or key, so this shows that the overlay goes
        // within the input event itself, while the answer is still on its way.
        EXPECT_EQ (screen.editor->getModalPanel(), nullptr) << (int) c.how;
        EXPECT_FALSE (answer.has_value()) << "the answer comes on a later turn";
        EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return answer.has_value(); }, 2000));
        EXPECT_EQ (answer, c.answer) << (int) c.how;
        EXPECT_TRUE (overlayGoneWhenAnswered);
        EXPECT_EQ (screen.editor->getModalBackdrop(), nullptr);
    }
}

TEST (UiKitDialog, BackdropClicksAndReturnChangeNothing)
{
    EditorOnScreen screen;
    auto answered = false;
    showConfirmDialog ("Title", "Message", "OK", [&] (bool) { answered = true; }, screen.editor.get());
    auto* panel = screen.editor->getModalPanel();

    // The point (5, 5) is in the backdrop's corner, clear of the centred panel, so the click
    // reaches the backdrop and not the dialog.
    sendClick (*screen.editor->getModalBackdrop(), { 5, 5 });
    sendKey (*panel, juce::KeyPress::returnKey);
    // Answers arrive in a later turn, so without this step a wrongly posted one would go unseen by
    // the checks below.
    ASSERT_TRUE (TestEnvironment::runPostedCalls());

    EXPECT_EQ (screen.editor->getModalPanel(), panel);
    EXPECT_FALSE (answered);
}

TEST (UiKitDialog, InfoDialogHasOneCloseButton)
{
    EditorOnScreen screen;
    showInfoDialog ("Save Failed", "Failed to save preset 'x'.", screen.editor.get());
    auto& panel = screen.panel();

    auto* close = findButton (panel, "Close");
    ASSERT_NE (close, nullptr);
    // The single button takes the place at the right edge that Cancel has in a confirm dialog, 16
    // pixels in from the panel's side.
    EXPECT_EQ (close->getRight(), panel.getWidth() - 16);
    EXPECT_EQ (findButton (panel, "Cancel"), nullptr);

    sendClickOn (*close);
    EXPECT_EQ (screen.editor->getModalPanel(), nullptr);
}

TEST (UiKitDialog, OverlaySizeIsClampedToTheEditorAndANewOverlayStacksOnTheOld)
{
    EditorOnScreen screen;

    std::unique_ptr<TessvaneDSPDialogPanel> none;
    // An empty pointer is refused even though the anchor is valid.
    EXPECT_FALSE (LumiscaAudioProcessorEditor::showModalPanel (screen.editor.get(), none, 100, 100));

    // No editor above the anchor: the caller keeps the panel.
    juce::Component loose;
    std::unique_ptr<TessvaneDSPDialogPanel> kept = std::make_unique<FieldDialog>();
    // On refusal the pointer must stay filled, as a caller without an editor still needs the panel
    // to show it some other way. The same panel is handed over again below.
    EXPECT_FALSE (LumiscaAudioProcessorEditor::showModalPanel (&loose, kept, 100, 100));
    EXPECT_NE (kept, nullptr);

    auto firstClosed = 0;
    kept->onClose = [&] { ++firstClosed; };
    // A raw pointer is kept because a successful call moves the ownership to the editor and leaves
    // kept empty.
    auto* first = kept.get();
    // Asks for far more than fits. The editor leaves 10 pixels free on each side, so the size
    // becomes 840 - 20 by 644 - 20, that is 820 x 624 at (10, 10).
    ASSERT_TRUE (LumiscaAudioProcessorEditor::showModalPanel (screen.editor.get(), kept, 2000, 2000));
    EXPECT_EQ (kept, nullptr);
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (10, 10, 820, 624));
    EXPECT_FLOAT_EQ (first->scale, screen.editor->getUiScale());

    std::unique_ptr<TessvaneDSPDialogPanel> second = std::make_unique<FieldDialog>();
    auto* secondPanel = second.get();
    // The lower limit: a width of 0 and a height of -5 are both raised to 1, so the panel still
    // has a valid area.
    ASSERT_TRUE (LumiscaAudioProcessorEditor::showModalPanel (screen.editor.get(), second, 0, -5));
    EXPECT_EQ (screen.editor->getModalPanel(), secondPanel);
    EXPECT_EQ (secondPanel->getBounds().getWidth(), 1);
    EXPECT_EQ (secondPanel->getBounds().getHeight(), 1);
    // Counts what the editor really holds: a second dialog brings its own backdrop and leaves the
    // first pair among the children, with the first panel merely hidden.
    int backdrops = 0, panels = 0;
    for (auto* child : screen.editor->getChildren())
    {
        backdrops += dynamic_cast<DialogBackdrop*> (child) != nullptr ? 1 : 0;
        panels += dynamic_cast<TessvaneDSPDialogPanel*> (child) != nullptr ? 1 : 0;
    }
    EXPECT_EQ (backdrops, 2);
    EXPECT_EQ (panels, 2);
    EXPECT_FALSE (first->isVisible());

    // The covered panel closing itself leaves the one on top in place.
    first->onClose();
    // The handler was set before the panel was handed over, and hosting must not replace it: it
    // runs once, and the editor also drops the covered panel, going from two hosted dialogs to
    // one.
    EXPECT_EQ (firstClosed, 1);
    EXPECT_EQ (screen.editor->getModalPanel(), secondPanel);
    EXPECT_EQ (screen.editor->getNumHostedDialogs(), 1);
}

TEST (UiKitDialog, ANonDismissableDialogConsumesEscapeAndHidesItsCloseButton)
{
    EditorOnScreen screen;
    std::unique_ptr<TessvaneDSPDialogPanel> dialog = std::make_unique<FieldDialog> (false);
    auto closes = 0;
    dialog->onClose = [&] { ++closes; };
    auto* panel = dialog.get();
    ASSERT_TRUE (LumiscaAudioProcessorEditor::showModalPanel (screen.editor.get(), dialog, 300, 200));

    // Returning true marks Escape as handled, so it travels no further up the parents although the
    // dialog stays open. Other keys, such as 'a', are reported as not handled.
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (panel->getCloseButton().isVisible());
    EXPECT_FALSE (panel->getCloseButton().isEnabled());
    panel->getCloseButton().triggerClick();   // posted: it runs in the message loop
    ASSERT_TRUE (TestEnvironment::runPostedCalls());

    // Read only after the message loop has run, since the triggered click would have arrived
    // there. The button is disabled as well as hidden, so a click made from code has no effect
    // either.
    EXPECT_EQ (closes, 0);
    EXPECT_EQ (screen.editor->getModalPanel(), panel);
}

TEST (UiKitDialog, FocusReturnsToWhereItWasAfterTheDialogCloses)
{
    EditorOnScreen screen;
    juce::TextEditor field;
    screen.editor->addAndMakeVisible (field);
    field.setBounds (10, 10, 100, 24);
    // The field takes the focus before the dialog opens, so there is a known place for it to
    // return to.
    field.grabKeyboardFocus();
    ASSERT_TRUE (field.hasKeyboardFocus (false));

    auto answered = false;
    showConfirmDialog ("Title", "Message", "OK", [&] (bool) { answered = true; }, &field);
    ASSERT_NE (screen.editor->getModalPanel(), nullptr) << "an anchor below the editor finds it";
    EXPECT_FALSE (field.hasKeyboardFocus (false));

    // The field only names the window here. The dialog holds the focus, so Escape reaches the
    // dialog.
    sendKey (field, juce::KeyPress::escapeKey);
    ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return answered; }, 2000));
    EXPECT_TRUE (field.hasKeyboardFocus (false));
    screen.editor->removeChildComponent (&field);
}

TEST (UiKitDialog, ScaledParentsAskForTheSizeAtScaleOne)
{
    EditorOnScreen screen;
    TessvaneDSPPanel scaledParent;
    scaledParent.setScale (2.0f);
    screen.editor->addAndMakeVisible (scaledParent);
    scaledParent.setBounds (0, 0, 50, 50);

    showInfoDialog ("Title", {}, &scaledParent);
    ASSERT_NE (screen.editor->getModalPanel(), nullptr);
    // A parent at scale 2 must not double the request. If the size were asked for at the parent's
    // scale, the panel would come out 756 pixels wide instead of 378.
    EXPECT_EQ (screen.panel().getWidth(), 378) << "the editor applies its own scale (1) to the scale-1 size";

    sendKey (screen.panel(), juce::KeyPress::escapeKey);
    screen.editor->removeChildComponent (&scaledParent);
}

TEST (UiKitDialog, AnyDialogHostAboveTheParentTakesTheDialog)
{
    // The kit's dialogs need no plug-in window: any host above the parent shows them.
    struct Host : public juce::Component, public DialogHost
    {
        // Takes over the panel and notes the requested size without laying anything out, so the
        // test sees exactly what the dialog code passes to a host.
        void showBackdropDialog (std::unique_ptr<TessvaneDSPDialogPanel> panel, int width, int height) override
        {
            shown = std::move (panel);
            size = { width, height };
        }

        std::unique_ptr<TessvaneDSPDialogPanel> shown;
        juce::Point<int> size;
    };

    Host host;
    TessvaneDSPPanel scaledParent;
    scaledParent.setScale (2.0f);
    host.addAndMakeVisible (scaledParent);

    showInfoDialog ("Title", {}, &scaledParent);
    ASSERT_NE (host.shown, nullptr);
    // The panel itself carries the parent's scale of 2 while the size is stated at scale 1; the
    // host is left to bring the two together.
    EXPECT_FLOAT_EQ (host.shown->scale, 2.0f);
    EXPECT_EQ (host.size, juce::Point<int> (378, 164)) << "the host is asked at scale 1";
    // A host that takes the dialog replaces the window path altogether, so nothing may appear on
    // the desktop.
    EXPECT_EQ (findDialogWindow(), nullptr);
}

TEST (UiKitDialog, WithoutAnEditorTheDialogOpensInAModalWindow)
{
    struct Case { float scale; int width; };

    // Without a host the dialog code has to apply the scale itself: 378 x 164 at scale 1 and 756 x
    // 328 at scale 2.
    for (const auto& c : { Case { 1.0f, 378 }, Case { 2.0f, 756 } })
    {
        TessvaneDSPPanel parent;
        parent.setScale (c.scale);
        parent.setBounds (100, 100, 300, 200);
        // Puts the panel on the desktop as a window of its own, so no editor or other host is
        // found above it.
        parent.addToDesktop (0);
        parent.setVisible (true);

        std::optional<bool> answer;
        showConfirmDialog ("Title", {}, "OK", [&] (bool confirmed) { answer = confirmed; }, &parent);

        auto* window = findDialogWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->isCurrentlyModal());
        // With no native-style title bar in the window, its height is that of the dialog frame
        // alone, which draws its own title.
        EXPECT_EQ (window->getTitleBarHeight(), 0);
        EXPECT_EQ (window->getWidth(), c.width);
        EXPECT_EQ (window->getHeight(), juce::roundToInt (164 * c.scale));

        auto* content = dynamic_cast<TessvaneDSPDialogPanel*> (window->getContentComponent());
        ASSERT_NE (content, nullptr);
        EXPECT_FLOAT_EQ (content->scale, c.scale);

        // Once on screen the dialog holds the focus, so Escape reaches it and closes the window.
        ASSERT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return content->hasKeyboardFocus (false); }, 2000));
        sendKey (*content, juce::KeyPress::escapeKey);
        // Waits for the window to go as well as for the answer, because a window left over from
        // this round would be the one findDialogWindow returns in the next.
        EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return answer.has_value() && findDialogWindow() == nullptr; }, 2000));
        EXPECT_EQ (answer, false);

        parent.removeFromDesktop();
    }
}

TEST (UiKitDialog, AWindowedDialogFocusesItsInitialComponent)
{
    // A frame shown in a window takes the focus for its field once the window is on screen.
    auto dialog = std::make_unique<FieldDialog>();
    // Fetched before release() empties the unique_ptr below; the field then lives as long as the
    // window that owns the dialog.
    auto* field = &dialog->field;
    dialog->setSize (300, 200);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (dialog.release());
    options.escapeKeyTriggersCloseButton = false;
    auto* window = options.create();
    // The arguments take the focus, set no callback and have the window delete itself when its
    // modal state ends, so the test must not delete it.
    window->enterModalState (true, nullptr, true);

    EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return field->hasKeyboardFocus (false); }, 2000));
    window->exitModalState (0);
    // The deletion happens in the message loop. Pumping until the window has gone keeps it out of
    // later searches for a dialog window.
    TestEnvironment::pumpMessagesUntil ([] { return findDialogWindow() == nullptr; }, 2000);
}

TEST (UiKitDialog, TitlesFitOnOneLineAndAnEmptyTitleBoxDrawsNothing)
{
    // Renders an info-style dialog off screen at a chosen width. At 60 the two 40-pixel margins
    // beside the title already exceed the frame, while 378 is the normal width.
    const auto render = [] (const juce::String& title, int width) {
        auto dialog = createMessageDialog (title, {}, "Close", false, {}, 1.0f, {});
        dialog->setSize (width, 164);
        return dialog->createComponentSnapshot (dialog->getLocalBounds());
    };

    // Compares pixel by pixel over the size of the first image, so both images must have the same
    // size.
    const auto differs = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;
        return false;
    };

    // 60 wide leaves the title box no width: with or without a title the frame looks the same.
    EXPECT_FALSE (differs (render ("Title", 60), render ({}, 60)));
    EXPECT_TRUE (differs (render ("Title", 378), render ({}, 378)));

    // A very long title stays on the title row.
    const auto longTitle = render (juce::String::repeatedString ("Very long title ", 20), 378);
    const auto plain = render ({}, 378);
    // Covers the gap between the title row, which ends at 8 + 34 = 42, and the content at 74. A
    // title wrapped on to a second line would leave its pixels here.
    for (int y = 8 + 34; y < 74; ++y)
        for (int x = 40; x < 378 - 40; ++x)
            ASSERT_EQ (longTitle.getPixelAt (x, y), plain.getPixelAt (x, y)) << x << ", " << y;
}

TEST (UiKitDialog, TheCloseIconKeepsItsProportionAtEveryScale)
{
    // The icon's orange square is 14 of its 16 units: 14 pixels at 100 %, twice that at 200 %.
    const auto orangeWidth = [] (float scale) {
        auto dialog = createMessageDialog ("Title", {}, "Close", false, {}, scale, {});
        dialog->setSize (juce::roundToInt (378 * scale), juce::roundToInt (164 * scale));
        auto& button = dialog->getCloseButton();
        const auto image = button.createComponentSnapshot (button.getLocalBounds());
        // Both start beyond the opposite end, so the first match sets them. With no match the
        // result is minus the image's width, which fails the checks below.
        int left = image.getWidth(), right = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto p = image.getPixelAt (x, y); p.getAlpha() > 200 && p.getRed() > 180 && p.getGreen() > 90 && p.getGreen() < 140 && p.getBlue() < 60)
                    left = juce::jmin (left, x), right = juce::jmax (right, x);
        return right - left + 1;
    };

    // The tolerance allows for soft edges that fall just inside or outside the colour limits, and
    // it is wider where the icon is scaled.
    EXPECT_NEAR (orangeWidth (1.0f), 14, 1);
    EXPECT_NEAR (orangeWidth (2.0f), 28, 2);
    EXPECT_NEAR (orangeWidth (1.5f), 21, 2);
}

TEST (UiKitDialog, MessageDialogHeightFollowsItsText)
{
    EXPECT_EQ (getMessageDialogSize ({}, 1.0f), juce::Point<int> (378, 164));
    EXPECT_EQ (getMessageDialogSize ({}, 2.0f), juce::Point<int> (756, 328));

    const auto longText = juce::String::repeatedString ("Delete preset 'x'? This cannot be undone. ", 8);
    juce::AttributedString text;
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (longText, makeFont (18.0f), Palette::textSecondary);
    juce::TextLayout layout;
    // Repeats the dialog's own measurement: 346 is the width 378 less two margins of 16, and the
    // huge height keeps the text from being cut off.
    layout.createLayout (text, 346.0f, 10000000.0f);
    // The frame adds 132 pixels to the text's height, rounded up. That agrees with the empty
    // message, where 32 + 132 gives 164.
    EXPECT_EQ (getMessageDialogSize (longText, 1.0f).y, (int) std::ceil (layout.getHeight()) + 132);
}

TEST (UiKitDialog, ClosingTheEditorAroundADialogLeavesNothingBehind)
{
    // Answered, then the editor closes before the answer is delivered.
    {
        EditorOnScreen screen;
        std::optional<bool> answer;
        showConfirmDialog ("Title", "Message", "OK", [&] (bool confirmed) { answer = confirmed; }, screen.editor.get());
        sendClickOn (*findButton (screen.panel(), "OK"));
        // The answer is already posted but not delivered. It must not depend on the editor still
        // being there.
        screen.closeEditor();
        EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return answer.has_value(); }, 2000));
        EXPECT_EQ (answer, true);
    }

    // Escape and the editor's close in the same turn.
    {
        EditorOnScreen screen;
        std::optional<bool> answer;
        showConfirmDialog ("Title", "Message", "OK", [&] (bool confirmed) { answer = confirmed; }, screen.editor.get());
        sendKey (screen.panel(), juce::KeyPress::escapeKey);
        // No messages run between the key and the close, so the pending answer of false has to
        // outlive the editor.
        screen.closeEditor();
        EXPECT_TRUE (TestEnvironment::pumpMessagesUntil ([&] { return answer.has_value(); }, 2000));
        EXPECT_EQ (answer, false);
    }

    // The editor closes with the dialog still open: the dialog goes with it, unanswered, and its
    // pending initial-focus call finds nothing.
    {
        EditorOnScreen screen;
        auto answered = false;
        showConfirmDialog ("Title", "Message", "OK", [&] (bool) { answered = true; }, screen.editor.get());
        // A SafePointer turns null when its component is deleted, so the check after closing does
        // not touch freed memory.
        juce::Component::SafePointer<juce::Component> panel (screen.editor->getModalPanel());
        screen.closeEditor();
        EXPECT_EQ (panel.getComponent(), nullptr);
        // Runs the focus call posted when the dialog opened, now that its panel has gone, and
        // would also bring out an answer that should not exist.
        ASSERT_TRUE (TestEnvironment::runPostedCalls());
        EXPECT_FALSE (answered);
    }
}
