// Bytes as the stand-in driver's journal writes them: two small hex digits
// a byte.
#pragma once

#include <string>

std::string ToHex(const std::string& bytes);
// The bytes of the digit pairs; a last lone digit is dropped.
std::string FromHex(const std::string& hex);
