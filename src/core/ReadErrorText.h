#pragma once

// What the user reads when a project or pattern file cannot be read: in
// Japanese, what is wrong and where, by line and column or by field.

#include "core/DecodeError.h"

#include <string>
#include <string_view>

namespace quillaro {

// The first syntax error of a text that is not valid JSON:
// "3行目 9列目: JSON の書式エラー（ファイルが途中で終わっています）". Columns
// count characters. Empty for valid JSON.
std::string jsonSyntaxErrorText(std::string_view text);

// A value that could not be read: "項目「tracks[2].name」: 文字列であるべきところが数値です",
// or the reason alone when the outermost value failed.
std::string decodeErrorText(const DecodeError& error);

} // namespace quillaro
