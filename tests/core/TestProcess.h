#pragma once

#include <cstdio>
#include <string>

namespace quillaro::test {

// Runs a shell command line and returns its standard output; status gets the
// wait status (0 for a clean exit), -1 when the command could not start.
inline std::string runCapture(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    status = pclose(pipe);
    return output;
}

// Wraps a path in single quotes for a shell command line.
inline std::string shellQuoted(const std::string& path)
{
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace quillaro::test
