// The template object "String" and the text helpers of viewers and page objects.
#include "script/string_command.h"

void EscapeForScript(HBaseString& text) {
    text.Replace("\\", "\\\\");
    text.RemoveChar('\r');
    text.Replace("\n", "\\n");
    text.Replace("\"", "\\\"");
    text.Replace("'", "\\'");
    text.Replace("<", "\\x3c");
}
