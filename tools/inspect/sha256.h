// SHA-256 of a byte buffer as 64 lower-case hex digits (the image kind's "pixelsSha256").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string sha256Hex(const uint8_t* data, size_t size);
