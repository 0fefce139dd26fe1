#include "scenario_text.h"

std::string ScenarioOf(const std::vector<std::string>& controllers) {
    std::string text = "[Scenario]\nControllers=" + std::to_string(controllers.size()) + "\n";
    for (size_t i = 0; i < controllers.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        text += "[Controller" + n + "]\nPath=dev" + n + "\n" + controllers[i] + "\n";
    }
    return text;
}
