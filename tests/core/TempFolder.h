/*
 * Creates a private directory under the system temp folder with mkdtemp and removes it recursively
 * on destruction. If creation fails, the path stays empty, so valid() is false and nothing is
 * removed.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quillaro::test {

// A private temporary folder, removed with everything in it when dropped.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillaro-test-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempFolder()
    {
        // remove_all reports failures through ec instead of throwing out of the destructor.
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    // Copying is deleted because each copy's destructor would remove the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool valid() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace quillaro::test
