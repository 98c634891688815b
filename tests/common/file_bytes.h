// The bytes of a file the tests read back.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The bytes of the file, empty when it cannot be read.
inline std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::vector<uint8_t> b;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    fclose(f);
    return b;
}
