#pragma once

// Failures of files, folders and the programs the export starts, as the
// window tells them (in Japanese, whatever the machine's locale) and as the
// log keeps them (in English).

#include <string>

namespace quillaro {

// What was being done when it failed.
enum class FileAction {
    read,                  // 「…」を読み込めません
    write,                 // 「…」に書き込めません
    create,                // 「…」を作成できません
    createFolder,          // フォルダ「…」を作成できません
    useFolder,             // フォルダ「…」を使えません
    createTemporaryFolder, // 「…」に一時フォルダを作成できません
    start,                 // 「…」を起動できません
};

// Why, beyond what an error number says.
enum class FileReason {
    systemError,    // the error number
    notAFolder,
    symbolicLink,   // a symbolic link where a folder was expected
    otherUsersFolder,
    openToOtherUsers,
};

struct FileError {
    FileAction action = FileAction::write;
    std::string path;
    int code = 0; // errno; 0 when unknown (the sentence then names no reason)
    FileReason reason = FileReason::systemError;

    // "「/home/a/song.qlr」に書き込めません: デバイスに空き容量がありません"
    std::string userText() const;
    // "cannot write /home/a/song.qlr: No space left on device"
    std::string logText() const;
};

// The reason an error number gives, in Japanese ("デバイスに空き容量がありません").
std::string systemErrorText(int code);

} // namespace quillaro
