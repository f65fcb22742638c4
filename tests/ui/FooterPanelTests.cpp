/*
 * Drives the footer panel directly and checks what it shows: label texts, layout at two scales,
 * counts and flash colour taken from two diagnostic logs, the notification list's lifetime, and
 * the shortening of long texts. GoogleTest builds a new fixture for each test, with a processor
 * and two logs whose addresses the footer receives. Log entries show in the footer once its
 * timerCallback has run, so a test either calls that itself or pumps messages until the footer's
 * own timer has.
 */
#include "editor/FooterPanel.h"
#include "core/LumiscaAudioProcessor.h"
#include "editor/LumiscaAudioProcessorEditor.h"
#include "tests/support/TestEnvironment.h"
#include "ui_kit/Palette.h"
#include "ui_kit/TessvaneDSPLookAndFeel.h"

#include <gtest/gtest.h>

using TessvaneDSP::Palette;

namespace
{
    // The processor and the logs are declared before the footer, so they are built first and
    // destroyed last, and the addresses handed to the footer stay valid for its whole life.
    struct FooterFixture : ::testing::Test
    {
        // Members are initialised before this body runs, so the footer declared below already
        // exists here.
        FooterFixture() { footer->setBounds (0, 0, 900, 44); }

        LumiscaAudioProcessor processor;
        DiagnosticLog processLog, instanceLog;
        // Held by pointer so that a test can destroy the footer early, while the logs still live.
        std::unique_ptr<FooterPanel> footer = std::make_unique<FooterPanel> (processor, &processLog, &instanceLog);
    };
}

TEST_F (FooterFixture, ShowsModeRendererAndBuildTexts)
{
    EXPECT_EQ (footer->modeLabel.getText(), "Mode Unknown");
    EXPECT_EQ (footer->rendererLabel.getText(), "Renderer: --");
    EXPECT_TRUE (footer->buildLabel.getText().startsWith ("v" LUMISCA_VERSION_STRING " ["));

    // 0 and 12 lie one step outside 1 to 11. They come last, so a text left over from mode 11
    // would be caught.
    const std::pair<int, const char*> modes[] = { { 1, "Mode U256" }, { 8, "Mode T8192" }, { 11, "Mode T8192LL64" },
                                                  { 0, "Mode Unknown" }, { 12, "Mode Unknown" } };
    for (const auto& [mode, text] : modes)
    {
        footer->setConvolverMode (mode);
        EXPECT_EQ (footer->modeLabel.getText(), text) << mode;
    }

    footer->setRendererStatus (2, false);
    EXPECT_EQ (footer->rendererLabel.getText(), "Renderer: OpenGL");
    footer->setRendererStatus (7, false);
    EXPECT_EQ (footer->rendererLabel.getText(), "Renderer: Unknown");

    // A forced renderer that failed wins over the status, in the warning colour.
    footer->setRendererStatus (2, true);
    EXPECT_EQ (footer->rendererLabel.getText(), "Renderer: Software (force_opengl failed)");
    EXPECT_EQ (footer->rendererLabel.findColour (juce::Label::textColourId), Palette::accentColour);

    footer->setToastVisible (true);
    EXPECT_FALSE (footer->modeLabel.isVisible());
    EXPECT_FALSE (footer->rendererLabel.isVisible());
    EXPECT_TRUE (footer->buildLabel.isVisible());
}

TEST_F (FooterFixture, BadgeLayoutFollowsTheScaleAndCentresWhenNarrow)
{
    auto* badges = footer->findChildWithID (EditorWidgetIds::notificationBadges);
    ASSERT_NE (badges, nullptr);
    ASSERT_EQ (footer->findChildWithID (EditorWidgetIds::buildInfoLabel), &footer->buildLabel);

    // At twice the scale and twice the size, the badges keep 16 px above and below (88 - 56 = 32),
    // and the build label ends at the right edge (1300 + 500 = 1800).
    footer->setScale (2.0f);
    footer->setBounds (0, 0, 1800, 88);
    EXPECT_EQ (badges->getBounds(), juce::Rectangle<int> (0, 16, 260, 56));
    EXPECT_EQ (footer->buildLabel.getBounds(), juce::Rectangle<int> (1300, 16, 500, 56));

    // The badges are 130 px wide at this scale, so centring them in 100 px gives (100 - 130) / 2 =
    // -15, and the build label is left no width.
    footer->setScale (1.0f);
    footer->setBounds (0, 0, 100, 44);
    EXPECT_EQ (badges->getX(), -15);
    EXPECT_EQ (footer->buildLabel.getWidth(), 0);
}

TEST_F (FooterFixture, CountsBothLogsAndFlashesTheMostSevereLevelHeld)
{
    instanceLog.add (DiagnosticLog::warning, "w", "A");
    // Called by hand, so the new entry is counted now and the test need not wait for a tick.
    footer->timerCallback();
    EXPECT_EQ (footer->getCount (DiagnosticLog::warning), 1);
    EXPECT_EQ (footer->getFlashColour(), Palette::accentColour);
    EXPECT_EQ (footer->getTimerRate(), 30);

    // A new info entry still flashes the warning that both logs hold; one entry in both logs counts twice.
    processLog.add (DiagnosticLog::info, "i", "B");
    instanceLog.add (DiagnosticLog::info, "i", "B");
    footer->timerCallback();
    EXPECT_EQ (footer->getCount (DiagnosticLog::info), 2);
    EXPECT_EQ (footer->getFlashColour(), Palette::accentColour);
    // The tolerance leaves room for a fade that has just begun.
    EXPECT_NEAR (footer->getFlashAlpha(), 0.1f, 0.01f);

    processLog.add (DiagnosticLog::error, "e", "C");
    footer->timerCallback();
    EXPECT_EQ (footer->getFlashColour(), Palette::errorColour);

    // Emptied logs zero the counts; the flash fades out within 200 ms and the timer slows down.
    processLog.clear();
    instanceLog.clear();
    // Nothing calls timerCallback here: pumping lets the footer's own timer notice the empty logs
    // and finish the fade, which has to end at exactly zero. 2000 ms is only the upper limit of
    // the wait.
    TestEnvironment::pumpMessagesUntil ([this] { return footer->getFlashAlpha() == 0.0f; }, 2000);
    for (int level = 0; level < 3; ++level)
        EXPECT_EQ (footer->getCount (level), 0);
    EXPECT_EQ (footer->getTimerRate(), 4);
}

TEST_F (FooterFixture, TheNotificationListTogglesAndIsDeletedWithTheFooter)
{
    auto* window = new juce::Component();
    window->setBounds (50, 50, 900, 44);
    // The window becomes the parent but not the owner; the fixture's pointer still decides when
    // the footer dies.
    window->addAndMakeVisible (*footer);
    window->addToDesktop (0);
    window->setVisible (true);

    footer->toggleNotificationList();
    // A safe pointer turns null when its component is deleted, so the box's end can be observed
    // without touching freed memory.
    juce::Component::SafePointer<juce::CallOutBox> box (footer->getNotificationBox());
    ASSERT_NE (box.getComponent(), nullptr);

    footer->toggleNotificationList();
    // The footer lets go of the box at once, but the box itself is deleted later from the message
    // loop, hence the pumping before the next check.
    EXPECT_EQ (footer->getNotificationBox(), nullptr);
    TestEnvironment::pumpMessagesUntil ([&] { return box == nullptr; }, 2000);
    EXPECT_EQ (box.getComponent(), nullptr);

    footer->toggleNotificationList();
    box = footer->getNotificationBox();
    juce::Component::SafePointer<TessvaneDSP::NotificationPopupContainer> list (footer->getNotificationList());
    ASSERT_NE (box.getComponent(), nullptr);
    ASSERT_NE (list.getComponent(), nullptr);
    EXPECT_TRUE (list->getContent().isTimerRunning());

    // The logs may go with the footer's owner: from now on the list reads nothing, and its box goes.
    footer.reset();
    // The list may already be gone or may still wait for the message loop with its box. If it is
    // still there, its timer must have stopped, because a further tick could read logs that no
    // longer exist.
    if (list != nullptr)
        EXPECT_FALSE (list->getContent().isTimerRunning());
    TestEnvironment::pumpMessagesUntil ([&] { return box == nullptr; }, 2000);
    EXPECT_EQ (box.getComponent(), nullptr);
    EXPECT_EQ (list.getComponent(), nullptr);
    delete window;
}

TEST_F (FooterFixture, EveryTextKeepsTheFootersOwnFontAndIsShortenedAtItsEndWithTheWholeTextAsTooltip)
{
    // Under the kit's look-and-feel, which draws other labels at 18 x scale.
    TessvaneDSP::TessvaneDSPLookAndFeel kit;
    footer->setLookAndFeel (&kit);

    for (const float scale : { 1.0f, 2.0f })
    {
        // The kit and the footer change scale together, so a label that took the kit's font would
        // be drawn at 18 px, then at 36 px.
        kit.scale = scale;
        footer->setScale (scale);
        footer->setBounds (0, 0, (int) (824 * scale), (int) (28 * scale));

        // Status 4 and the failed forced renderer give long texts, so the loop meets labels that
        // may not fit at the smaller scale.
        for (const auto& [status, forced] : { std::pair (3, false), std::pair (4, false), std::pair (2, true), std::pair (1, false) })
        {
            footer->setRendererStatus (status, forced);
            footer->setConvolverMode (10);

            for (auto* label : { &footer->modeLabel, &footer->rendererLabel, &footer->buildLabel })
            {
                const auto text = label->getText();
                // Measured here from the label's own font and width, as an independent answer that
                // both isShortened and the tooltip must agree with.
                const bool fits = label->getFont().getStringWidthFloat (text) <= (float) label->getWidth();
                // The height is the same at both scales: the boxes grow, the type does not.
                EXPECT_FLOAT_EQ (label->getFont().getHeight(), 11.9f) << text;
                EXPECT_EQ (label->isShortened(), ! fits) << text << " at " << scale;
                EXPECT_EQ (label->getTooltip(), fits ? juce::String() : text) << text << " at " << scale;

                // Painted in its own font: the ink is no taller than 11.9 px type, never the kit's 18 x scale.
                juce::Image image (juce::Image::ARGB, juce::jmax (1, label->getWidth()), juce::jmax (1, label->getHeight()), true);
                {
                    // The inner scope ends the Graphics object before the image's pixels are read.
                    juce::Graphics g (image);
                    label->paintEntireComponent (g, false);
                }
                // Starting values no pixel row can have: if nothing is painted, bottom stays -1
                // below top, and the check that bottom exceeds top fails instead of passing on an
                // empty image.
                int top = image.getHeight(), bottom = -1;
                for (int y = 0; y < image.getHeight(); ++y)
                    for (int x = 0; x < image.getWidth(); ++x)
                        if (image.getPixelAt (x, y).getAlpha() > 40)
                        {
                            top = juce::jmin (top, y);
                            bottom = juce::jmax (bottom, y);
                        }
                EXPECT_GT (bottom, top) << text;
                // Both rows count, hence the + 1: ink from row 8 to row 18 is 11 rows. The limit
                // of 14 leaves about two rows over 11.9 for rounding and soft edges.
                EXPECT_LE (bottom - top + 1, 14) << text << " at " << scale;
            }
        }
    }

    // "Renderer: Software (user choice)" is too long for the renderer box at 100 %: it ends in
    // an ellipsis and says the rest in its tooltip; at 200 % it fits.
    footer->setScale (1.0f);
    footer->setBounds (0, 0, 824, 28);
    footer->setRendererStatus (4, false);
    // The expectation is measured, not fixed, since text width depends on the font in use; 180 is
    // the renderer box's width at this scale.
    EXPECT_EQ (footer->rendererLabel.isShortened(), footer->rendererLabel.getFont().getStringWidthFloat ("Renderer: Software (user choice)") > 180.0f);

    // The kit is local and dies before the fixture's footer, so the footer must drop it first.
    footer->setLookAndFeel (nullptr);
}
