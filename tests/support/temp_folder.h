// A fresh folder per test for the files the readers open, built on the
// standard library alone so that the same tests also build on the host.
#pragma once

#include <filesystem>
#include <string>

#include "file_bytes.h"

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Writes `bytes` exactly (binary mode) into the folder; returns the full path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    std::string PathOf(const std::string& name) const;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Makes `folder` the current folder for the lifetime of the object.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& folder);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path m_previous;
};
