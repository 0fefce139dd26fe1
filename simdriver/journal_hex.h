// The stand-in's journal shows bytes as two small hex digits a byte; the
// journal's writer and its readers (the tests) share this one definition.
#pragma once

#include <cstddef>
#include <string>

std::string ToHex(const unsigned char* bytes, size_t count);
std::string ToHex(const std::string& bytes);
// The bytes of the digit pairs; a last lone digit is dropped, and so is
// everything from the first pair that is not hex.
std::string FromHex(const std::string& hex);
