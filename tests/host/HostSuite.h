#pragma once

// Named suites of host checks. Each file in suites/ registers its suite with HOST_SUITE (name)
// where name is the file's own name; CTest runs it as host_harness_<name>.

#include "PluginHost.h"

#include <map>

namespace host
{
using SuiteFunction = void (*) (HostContext&);

/** Every registered suite by name (filled before main by the registrations). */
std::map<juce::String, SuiteFunction>& registeredSuites();

struct SuiteRegistration
{
    SuiteRegistration (const char* name, SuiteFunction run) { registeredSuites()[name] = run; }
};
} // namespace host

#define HOST_SUITE(name) \
    static void hostSuite_##name (host::HostContext&); \
    static const host::SuiteRegistration hostSuiteRegistration_##name (#name, hostSuite_##name); \
    static void hostSuite_##name (host::HostContext& context)
