#include "core/FileErrorText.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

namespace quillaro {

namespace {

// The C library translates its texts only under a Japanese locale that the
// machine may not have: the reasons a file operation meets are ours.
constexpr std::pair<int, const char*> kSystemErrors[] = {
    {ENOSPC, "デバイスに空き容量がありません"},
    {EDQUOT, "ディスク使用量の上限を超えています"},
    {EFBIG, "ファイルが大きすぎます"},
    {EACCES, "アクセス権がありません"},
    {EPERM, "操作が許可されていません"},
    {EROFS, "読み取り専用のファイルシステムです"},
    {ENOENT, "そのようなファイルやフォルダはありません"},
    {ENOTDIR, "フォルダではありません"},
    {EISDIR, "フォルダです"},
    {EEXIST, "ファイルがすでにあります"},
    {ENOTEMPTY, "フォルダが空ではありません"},
    {ENAMETOOLONG, "ファイル名が長すぎます"},
    {ELOOP, "シンボリックリンクの階層が多すぎます"},
    {EIO, "入出力エラーが起きました"},
    {EMFILE, "開いているファイルが多すぎます"},
    {ENFILE, "システム全体で開いているファイルが多すぎます"},
    {ENOMEM, "メモリが足りません"},
    {EBUSY, "デバイスまたはリソースが使用中です"},
    {ETXTBSY, "ファイルが使用中です"},
    {EXDEV, "別のファイルシステムをまたいでは移せません"},
    {EINVAL, "引数が正しくありません"},
    {EAGAIN, "リソースが一時的に使えません"},
    {EINTR, "処理が割り込まれました"},
    {ENXIO, "デバイスがありません"},
    {ENODEV, "デバイスがありません"},
    {ENOEXEC, "実行できる形式ではありません"},
    {EPIPE, "書き込み先が閉じられました"},
    {ESTALE, "ファイルの参照が古くなっています"},
    {EOVERFLOW, "値が大きすぎます"},
    {EOPNOTSUPP, "この操作には対応していません"},
    {ETIMEDOUT, "時間切れになりました"},
};

// What was being done, in the window's words around the quoted path and in
// the log's before it; in the order of FileAction.
struct ActionWords {
    const char* before;
    const char* after;
    const char* log;
};
constexpr ActionWords kActions[] = {
    {"「", "」を読み込めません", "cannot read "},
    {"「", "」に書き込めません", "cannot write "},
    {"「", "」を作成できません", "cannot create "},
    {"フォルダ「", "」を作成できません", "cannot create folder "},
    {"フォルダ「", "」を使えません", "cannot use folder "},
    {"「", "」に一時フォルダを作成できません", "cannot create temporary folder in "},
    {"「", "」を起動できません", "cannot start "},
};
static_assert(std::size(kActions) == static_cast<std::size_t>(FileAction::start) + 1);

// Why, in the window's words and the log's; in the order of FileReason
// (the system error's words come from its number).
struct ReasonWords {
    const char* user;
    const char* log;
};
constexpr ReasonWords kReasons[] = {
    {nullptr, nullptr},
    {"フォルダではありません", "not a folder"},
    {"シンボリックリンクです", "refusing symbolic link"},
    {"ほかのユーザーのフォルダです", "folder owned by another user"},
    {"ほかのユーザーも開けるフォルダです", "folder open to other users"},
};
static_assert(std::size(kReasons) == static_cast<std::size_t>(FileReason::openToOtherUsers) + 1);

} // namespace

std::string systemErrorText(int code)
{
    for (const auto& [known, text] : kSystemErrors) {
        if (known == code)
            return text;
    }
    return "システムエラー（番号 " + std::to_string(code) + "）";
}

std::string FileError::userText() const
{
    const ActionWords& words = kActions[static_cast<int>(action)];
    std::string text = words.before + path + words.after;
    if (const char* why = kReasons[static_cast<int>(reason)].user)
        return text + ": " + why;
    if (code != 0)
        text += ": " + systemErrorText(code);
    return text;
}

std::string FileError::logText() const
{
    std::string text = kActions[static_cast<int>(action)].log + path;
    if (const char* why = kReasons[static_cast<int>(reason)].log)
        return text + ": " + why;
    if (code != 0) {
        // Untranslated, whatever the locale.
        const char* description = ::strerrordesc_np(code);
        text += ": " + (description ? std::string(description) : "error " + std::to_string(code));
    }
    return text;
}

} // namespace quillaro
