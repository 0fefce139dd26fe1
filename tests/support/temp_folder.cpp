#include "temp_folder.h"

#include <chrono>
#include <random>

TempFolder::TempFolder() {
    std::mt19937_64 random(static_cast<unsigned long long>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^ std::random_device()());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    do {
        m_path = base / ("bremtide-settings-" + std::to_string(random() % 1000000000ull));
    } while (!std::filesystem::create_directory(m_path));
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::PathOf(const std::string& name) const {
    return (m_path / name).string();
}

std::string TempFolder::Write(const std::string& name, const std::string& bytes) const {
    const std::string path = PathOf(name);
    WriteWholeFile(path, bytes);
    return path;
}

CurrentFolder::CurrentFolder(const std::filesystem::path& folder)
    : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

CurrentFolder::~CurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
}
