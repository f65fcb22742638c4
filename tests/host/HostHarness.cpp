// Loads the built plug-in bundle through JUCE's VST3 hosting, as a DAW does, and runs one named
// suite of checks (suites/<name>.cpp) before the message loop; quits with 0 when all pass.
//
//     lumisca_host <Lumisca.vst3> <screenshot-folder> <suite> [suite arguments...]
//     lumisca_host --list-suites

#include "HostSuite.h"

#include "core/UserDataFolder.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TemporaryHome.h"

#include <cstdlib>
#include <iostream>

namespace host
{
std::map<juce::String, SuiteFunction>& registeredSuites()
{
    static std::map<juce::String, SuiteFunction> suites;
    return suites;
}
}

class HostHarness : public juce::JUCEApplication
{
public:
    HostHarness()
    {
        // Per-user files of the plug-in go to a fresh folder, never the user's, named as a
        // profile often is: the window suites type its paths with accented letters. The
        // machine-wide folder is its child "common", absent unless a suite makes it.
        const auto home = TemporaryHome::make ("lumisca-host-");
        const auto config = home.getChildFile (".config");

        if (home != juce::File())
        {
            EnvironmentVariable::set (UserDataFolder::rootVariable, config.getFullPathName());
            EnvironmentVariable::set (UserDataFolder::commonRootVariable, home.getChildFile ("common").getFullPathName());
           #if ! defined (_WIN32)
            EnvironmentVariable::set ("HOME", home.getFullPathName());
            EnvironmentVariable::set ("XDG_CONFIG_HOME", config.getFullPathName());
           #endif
        }
    }

    const juce::String getApplicationName() override { return "LumiscaTestHost"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        setApplicationReturnValue (run (getCommandLineParameterArray()));
        quit();
    }

    void shutdown() override {}
    void systemRequestedQuit() override { quit(); }

private:
    static int run (const juce::StringArray& args)
    {
        const auto& suites = host::registeredSuites();

        if (args.size() == 1 && args[0] == "--list-suites")
        {
            for (const auto& [name, function] : suites)
                std::cout << name << std::endl;
            return 0;
        }

        const auto found = args.size() >= 3 ? suites.find (args[2]) : suites.end();
        if (found == suites.end())
        {
            std::cout << "usage: lumisca_host <Lumisca.vst3> <screenshot-folder> <suite> [arguments...]" << std::endl;
            return 2;
        }

        juce::StringArray extra (args);
        extra.removeRange (0, 3);
        host::HostContext context { juce::File (args[0]), juce::File (args[1]), extra };
        found->second (context);

        const auto failures = context.checks.failures;
        std::cout << (failures == 0 ? "ALL CHECKS PASSED" : juce::String (failures) + " CHECK(S) FAILED") << std::endl;
        return failures == 0 ? 0 : 1;
    }
};

START_JUCE_APPLICATION (HostHarness)
