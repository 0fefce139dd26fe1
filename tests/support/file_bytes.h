// Whole files as bytes, exactly (binary mode), with the standard library
// alone so that the host build has them too.
#pragma once

#include <string>

// Empty when the file cannot be read.
std::string ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& bytes);
