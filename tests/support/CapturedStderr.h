#pragma once

// The lines the process writes to its standard error (the log: Qt's messages
// and the program's own lines) while the capture lasts. They go through a
// pipe, which a limit on the size of files does not stop.

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cstdio>
#include <unistd.h>

namespace quillaro::testing {

class CapturedStderr {
public:
    CapturedStderr()
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        reader_ = std::thread([this, in = ends[0]] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;)
                text_.append(buffer, std::size_t(n));
            ::close(in);
        });
    }
    ~CapturedStderr() { stop(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    // Ends the capture; the lines written until then.
    std::vector<std::string> lines()
    {
        stop();
        std::vector<std::string> out;
        std::istringstream in(text_);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

private:
    void stop()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO); // closes the pipe's last writing end
        ::close(saved_);
        saved_ = -1;
        reader_.join();
    }

    int saved_ = -1;
    std::thread reader_;
    std::string text_;
};

} // namespace quillaro::testing
