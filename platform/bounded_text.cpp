/*
 * Looks for the cut in one pass that never goes beyond maxChars.
 */
#include "platform/bounded_text.h"

#include <algorithm>

namespace platform {

QString boundedText(const QString& text, qsizetype maxChars, qsizetype maxLines) {
    qsizetype end = std::min(text.size(), maxChars);
    qsizetype lines = 1;
    for (qsizetype i = 0; i < end; ++i) {
        // With maxLines 2, "a\nb\nc" is cut at its second newline and becomes "a\nb…".
        if (text[i] == u'\n' && ++lines > maxLines) {
            end = i;
            break;
        }
    }
    if (end == text.size()) return text;
    if (end > 0 && text[end - 1].isHighSurrogate()) --end;  // never half a character
    return text.left(end) + u'…';
}

}  // namespace platform
