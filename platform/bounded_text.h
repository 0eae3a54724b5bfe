#pragma once
// Texts from a service or a file name can be megabytes long; laying one out in a box, a bubble or
// a memo holds the program for minutes. Whatever shows them shows a bounded beginning.

#include <QString>

namespace platform {

// At most maxLines lines and maxChars characters in all, a cut marked with "…" (never half a
// character).
QString boundedText(const QString& text, qsizetype maxChars, qsizetype maxLines);

}  // namespace platform
