// Bytes of a test fixture written as hexadecimal digits, spaces between groups ignored.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> HexBytes(const char *hex)
{
    std::vector<uint8_t> b;
    for (const char *p = hex; *p;) {
        if (*p == ' ') {
            p++;
            continue;
        }
        b.push_back((uint8_t)std::stoul(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return b;
}
