#pragma once
// How assistive technology (screen readers, voice control) sees the picture controls: Tvl_btn,
// Tvl_pan and TTrvProgress. A control that acts on a click is a button with the press action;
// a background is a pane. Its name is its accessible name, else its hint (the drop target: what
// it shows); its description is its accessible description, else its hint; both read as one
// line. The drop target also tells the upload's progress as a value (percent).

#include <QString>

namespace controls {

// Registers the interfaces with Qt's accessibility (once per process; further calls do nothing).
void installPictureAccessibility();

// text as one line for assistive technology: each line break, with the spaces around it, becomes
// one space (a screen reader spells out or stops at a "\r\n" inside a name).
QString oneLine(const QString& text);

}  // namespace controls
