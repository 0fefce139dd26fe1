// The text of a stand-in driver's scenario, for tests and benchmarks.
#pragma once

#include <string>
#include <vector>

// "[Scenario]" with one section per entry, at paths dev1, dev2, ...; each
// entry holds the keys after Path.
std::string ScenarioOf(const std::vector<std::string>& controllers);
