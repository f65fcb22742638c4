// The per-user folder as the product compiles it: without the test builds' definition. The
// header's functions land in a namespace of this file alone, apart from the test build's own.
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "generated/BuildKind.h"

#undef LUMISCA_TEST_BUILD
namespace product
{
#include "core/UserDataFolder.h"
}

// A value left in a user's or a host's environment moves nothing.
TEST (ProductUserDataFolder, NoEnvironmentVariableMovesThePerUserOrTheMachineWideFolder)
{
    const auto elsewhere = TestEnvironment::getHome().getChildFile ("elsewhere").getFullPathName();
    const EnvironmentVariable::Scoped user ("LUMISCA_USER_DATA_DIR", elsewhere);
    const EnvironmentVariable::Scoped common ("LUMISCA_COMMON_DATA_DIR", elsewhere);

    const auto system = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    EXPECT_EQ (product::UserDataFolder::getRoot(), system);
    EXPECT_EQ (product::UserDataFolder::getLumiscaFolder(), system.getChildFile ("TessvaneDSP").getChildFile ("Lumisca"));

    const auto machine = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
    EXPECT_EQ (product::UserDataFolder::getCommonRoot(), machine);
    EXPECT_EQ (product::UserDataFolder::getCommonLumiscaFolder(), machine.getChildFile ("TessvaneDSP").getChildFile ("Lumisca"));
}
