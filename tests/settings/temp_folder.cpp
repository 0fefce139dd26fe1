#include "temp_folder.h"

#include <chrono>
#include <cstdio>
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
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
    std::fclose(file);
    return bytes;
}

CurrentFolder::CurrentFolder(const std::filesystem::path& folder)
    : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

CurrentFolder::~CurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
}
