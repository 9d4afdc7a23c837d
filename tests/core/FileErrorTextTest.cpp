/*
 * Checks that a FileError gives two renderings: a Japanese sentence for the window and an English
 * log line. Each names the action and the path, then adds the reason taken from errno or from a
 * FileReason.
 */
#include "core/FileErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quillaro {
namespace {

struct Case {
    FileError error;
    std::string user;
    std::string log;
};

// The window's sentence and the log's line of each kind of failure.
TEST(FileErrorText, TellsTheActionThePathAndTheReason)
{
    // When errno is 0, a FileReason supplies the reason. The start action with no code gets no
    // reason clause. An unknown code such as 4095 is shown as its number.
    const Case cases[] = {
        {{FileAction::write, "/home/a/song.qlr", ENOSPC},
         "「/home/a/song.qlr」に書き込めません: デバイスに空き容量がありません",
         "cannot write /home/a/song.qlr: No space left on device"},
        {{FileAction::read, "/home/a/曲.qlr", ENOENT},
         "「/home/a/曲.qlr」を読み込めません: そのようなファイルやフォルダはありません",
         "cannot read /home/a/曲.qlr: No such file or directory"},
        {{FileAction::createFolder, "/run/Quillaro", EACCES}, "フォルダ「/run/Quillaro」を作成できません: アクセス権がありません",
         "cannot create folder /run/Quillaro: Permission denied"},
        {{FileAction::useFolder, "/run/Quillaro", 0, FileReason::symbolicLink},
         "フォルダ「/run/Quillaro」を使えません: シンボリックリンクです",
         "cannot use folder /run/Quillaro: refusing symbolic link"},
        {{FileAction::start, "/usr/bin/lame"}, "「/usr/bin/lame」を起動できません", "cannot start /usr/bin/lame"},
        {{FileAction::create, "/tmp/x.wav", 4095}, "「/tmp/x.wav」を作成できません: システムエラー（番号 4095）",
         "cannot create /tmp/x.wav: error 4095"},
    };
    for (const Case& c : cases) {
        // Labels any failure with the expected log line, so the failing case can be told apart.
        SCOPED_TRACE(c.log);
        EXPECT_EQ(c.error.userText(), c.user);
        EXPECT_EQ(c.error.logText(), c.log);
    }
}

} // namespace
} // namespace quillaro
